# The Windows executable's resources: the icon and the version information,
# so that Explorer names the product and version that the window and
# --version do: the product's name from the caption the program shows
# (src/app/session/product_texts.h), the version from the header made from
# project() (product_version.h, which the resource includes).
function(kv_add_windows_resources target)
  set(texts ${PROJECT_SOURCE_DIR}/src/app/session/product_texts.h)
  file(STRINGS ${texts} caption_line REGEX "kCaption\\[\\] = \"")
  if(NOT caption_line MATCHES "kCaption\\[\\] = \"(.+) \" KV_PRODUCT_VERSION")
    message(FATAL_ERROR "No caption of the product's name and KV_PRODUCT_VERSION in ${texts}")
  endif()
  set(KV_PRODUCT_NAME "${CMAKE_MATCH_1}")
  set(KV_VERSION "${PROJECT_VERSION}")  # for README.txt
  set(KV_ICON_FILE ${PROJECT_SOURCE_DIR}/packaging/windows/kv7143-upgrade.ico)
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/kv7143-upgrade.rc.in ${rc} @ONLY)
  set_property(SOURCE ${rc} APPEND PROPERTY OBJECT_DEPENDS ${KV_ICON_FILE}
               ${PROJECT_BINARY_DIR}/src/app/session/product_version.h)
  target_sources(${target} PRIVATE ${rc})
  # For the folder a user unzips (scripts/windows/make-folder.sh).
  configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/README.txt
                 ${CMAKE_CURRENT_BINARY_DIR}/README.txt @ONLY NEWLINE_STYLE WIN32)
  # configure_file reads the caption at configure time: a new name
  # configures again.
  set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${texts})
endfunction()
