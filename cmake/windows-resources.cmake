# The Windows executable's resources: the icon and the version information,
# taken from the caption the program shows (src/app/session/product_texts.h), so that
# Explorer names the product and version that the window and --version do.
function(kv_add_windows_resources target)
  set(texts ${PROJECT_SOURCE_DIR}/src/app/session/product_texts.h)
  file(STRINGS ${texts} caption_line REGEX "kCaption\\[\\] = \"")
  if(NOT caption_line MATCHES "kCaption\\[\\] = \"(.+) ([0-9]+)\\.([0-9]+)\"")
    message(FATAL_ERROR "No caption ending in a version in ${texts}")
  endif()
  set(KV_PRODUCT_NAME "${CMAKE_MATCH_1}")
  set(KV_VERSION "${CMAKE_MATCH_2}.${CMAKE_MATCH_3}")
  set(KV_VERSION_COMMAS "${CMAKE_MATCH_2},${CMAKE_MATCH_3},0,0")
  if(NOT KV_VERSION VERSION_EQUAL PROJECT_VERSION)
    message(FATAL_ERROR "The caption's version ${KV_VERSION} (${texts}) is not the project's "
                        "${PROJECT_VERSION} (CMakeLists.txt)")
  endif()
  set(KV_ICON_FILE ${PROJECT_SOURCE_DIR}/packaging/windows/kv7143-upgrade.ico)
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/kv7143-upgrade.rc.in ${rc} @ONLY)
  set_property(SOURCE ${rc} APPEND PROPERTY OBJECT_DEPENDS ${KV_ICON_FILE})
  target_sources(${target} PRIVATE ${rc})
  # For the folder a user unzips (scripts/windows/make-folder.sh).
  configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/README.txt
                 ${CMAKE_CURRENT_BINARY_DIR}/README.txt @ONLY NEWLINE_STYLE WIN32)
  # configure_file reads the caption at configure time: a new version
  # configures again.
  set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${texts})
  set(KV_VERSION ${KV_VERSION} PARENT_SCOPE)
endfunction()
