# Platform code lives in files named for their platform (NAME_posix.cpp,
# NAME_linux.cpp, NAME_windows.cpp, NAME_posix.h, ...), which each layer's
# CMakeLists.txt picks for the system it builds for: no other file tells
# platforms apart with the preprocessor (docs/DEVELOPING.md, "Platform code").
# Fails naming each file and line that does.
#
# Usage: cmake -DKV_ROOT=<source tree> -P cmake/check-platform-code.cmake
cmake_minimum_required(VERSION 3.25)

if(NOT IS_DIRECTORY "${KV_ROOT}")
  message(FATAL_ERROR "usage: cmake -DKV_ROOT=<source tree> -P ${CMAKE_CURRENT_LIST_FILE}")
endif()

# A new platform adds its name here (docs/DEVELOPING.md, "Adding a platform").
set(platforms posix linux windows)

# The macros compilers and libraries define to tell systems apart.
set(macros
  _WIN32 _WIN64 WIN32 _WINDOWS __CYGWIN__ __MINGW32__ __MINGW64__ _MSC_VER
  __linux__ __linux linux __gnu_linux__ __ANDROID__
  __APPLE__ __MACH__ __unix__ __unix unix _POSIX_VERSION
  __FreeBSD__ __NetBSD__ __OpenBSD__ __DragonFly__ __sun __HAIKU__
  "Q_OS_[A-Za-z0-9_]+" "TARGET_OS_[A-Za-z0-9_]+")
list(JOIN macros "|" alternatives)
set(other "[^A-Za-z0-9_]")
set(conditional
    "^[ \t]*#[ \t]*(if|ifdef|ifndef|elif|elifdef|elifndef)${other}(.*${other})?(${alternatives})(${other}|$)")
list(JOIN platforms "|" platform_names)
set(platform_file "_(${platform_names})(_test)?\\.[A-Za-z]+$")

file(GLOB_RECURSE sources RELATIVE "${KV_ROOT}" LIST_DIRECTORIES false
  "${KV_ROOT}/src/*" "${KV_ROOT}/tools/*" "${KV_ROOT}/bench/*" "${KV_ROOT}/tests/*")
list(FILTER sources INCLUDE REGEX "\\.(c|cc|cpp|cxx|h|hh|hpp|hxx|inl|m|mm)$")
list(SORT sources)

set(found "")
set(count 0)
foreach(source IN LISTS sources)
  if(source MATCHES "${platform_file}")
    continue()
  endif()
  file(STRINGS "${KV_ROOT}/${source}" hits REGEX "${conditional}")
  if(NOT hits)
    continue()
  endif()
  # Each hit's line number: the line ends before it, counted from where the
  # previous hit was found.
  file(READ "${KV_ROOT}/${source}" rest)
  set(line 1)
  foreach(hit IN LISTS hits)
    string(FIND "${rest}" "${hit}" at)
    if(at EQUAL -1)  # a line with a ';' comes in pieces: no number then
      string(APPEND found "\n  ${source}: ${hit}")
      math(EXPR count "${count} + 1")
      continue()
    endif()
    string(SUBSTRING "${rest}" 0 ${at} before)
    string(REGEX MATCHALL "\n" ends "${before}")
    list(LENGTH ends skipped)
    math(EXPR line "${line} + ${skipped}")
    string(LENGTH "${hit}" length)
    math(EXPR after "${at} + ${length}")
    string(SUBSTRING "${rest}" ${after} -1 rest)
    string(STRIP "${hit}" shown)
    string(APPEND found "\n  ${source}:${line}: ${shown}")
    math(EXPR count "${count} + 1")
  endforeach()
endforeach()

list(LENGTH sources checked)
if(count GREATER 0)
  message(FATAL_ERROR
    "${count} platform conditional(s) outside the platform files:${found}\n"
    "Move each branch into NAME_<platform>.cpp beside NAME.h, picked by the layer's "
    "CMakeLists.txt (docs/DEVELOPING.md, \"Platform code\").")
endif()
message(STATUS "${checked} files checked: platform conditionals only in the platform files")
