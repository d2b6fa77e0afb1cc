# THIRD-PARTY-NOTICES.txt in the build folder: the license text of every library whose
# code the program carries, taken from what the build used (never retyped):
#   - a Windows cross build: packaging/notices.py, from the license files kept from
#     each library's sources (<prefix>/share/licenses/<library>/, see
#     scripts/windows-deps) and the license texts of the runtime parts linked into
#     lumo.exe, each with its version;
#   - a build with Debian's packages: /usr/share/doc/<package>/copyright of the package
#     that holds each library's header.
# Where the texts cannot all be found (other systems), no notices file is made.

set(lumo_notices)  # alternating: title, file
set(lumo_notices_missing)

# The Debian package that holds `file`, and its version; empty when not known.
function(lumo_debian_package file outPackage outVersion)
  set(${outPackage} "" PARENT_SCOPE)
  set(${outVersion} "" PARENT_SCOPE)
  find_program(LUMO_DPKG_QUERY dpkg-query)
  if(NOT LUMO_DPKG_QUERY)
    return()
  endif()
  file(REAL_PATH "${file}" real)
  execute_process(COMMAND ${LUMO_DPKG_QUERY} -S "${real}"
    OUTPUT_VARIABLE found RESULT_VARIABLE status ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT status EQUAL 0 OR NOT found MATCHES "^([^:, ]+)")
    return()
  endif()
  set(package "${CMAKE_MATCH_1}")
  execute_process(COMMAND ${LUMO_DPKG_QUERY} -W -f=\${Version} ${package}
    OUTPUT_VARIABLE version ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
  set(${outPackage} "${package}" PARENT_SCOPE)
  set(${outVersion} "${version}" PARENT_SCOPE)
endfunction()

# Adds the Debian copyright file of the package holding `file`, titled `what`.
function(lumo_notice_from_package what file)
  lumo_debian_package("${file}" package version)
  set(copyright /usr/share/doc/${package}/copyright)
  if(package AND EXISTS "${copyright}")
    list(APPEND lumo_notices "${what} (Debian package ${package} ${version})" "${copyright}")
  else()
    list(APPEND lumo_notices_missing "${what}")
  endif()
  set(lumo_notices "${lumo_notices}" PARENT_SCOPE)
  set(lumo_notices_missing "${lumo_notices_missing}" PARENT_SCOPE)
endfunction()

if(MINGW AND CMAKE_CROSSCOMPILING)
  # packaging/notices.py gathers the texts and versions of exactly what lumo.exe links
  # (the four libraries, libgcc and libstdc++, the MinGW-w64 runtime and winpthreads)
  # and fails the build, naming what is missing, when any cannot be found.
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  set(prefixes)
  foreach(prefix IN LISTS CMAKE_PREFIX_PATH)
    list(APPEND prefixes --prefix "${prefix}")
  endforeach()
  set(license_files)
  foreach(prefix IN LISTS CMAKE_PREFIX_PATH)
    file(GLOB_RECURSE found LIST_DIRECTORIES false "${prefix}/share/licenses/*")
    list(APPEND license_files ${found})
  endforeach()
  add_custom_command(
    OUTPUT ${PROJECT_BINARY_DIR}/THIRD-PARTY-NOTICES.txt
    COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/packaging/notices.py
      --compiler ${CMAKE_CXX_COMPILER} ${prefixes}
      --output ${PROJECT_BINARY_DIR}/THIRD-PARTY-NOTICES.txt
    DEPENDS ${PROJECT_SOURCE_DIR}/packaging/notices.py ${license_files}
    VERBATIM)
  add_custom_target(lumo_notices ALL DEPENDS ${PROJECT_BINARY_DIR}/THIRD-PARTY-NOTICES.txt)
  return()
elseif(NOT WIN32)
  foreach(header fmt/format.h simdjson.h curl/curl.h utf8proc.h)
    string(MAKE_C_IDENTIFIER "LUMO_NOTICE_${header}" variable)
    find_file(${variable} ${header})
    string(REGEX REPLACE "[/.].*" "" library "${header}")
    if(${variable})
      lumo_notice_from_package(${library} "${${variable}}")
    else()
      list(APPEND lumo_notices_missing ${library})
    endif()
  endforeach()
else()
  list(APPEND lumo_notices_missing "every library")
endif()

if(lumo_notices_missing)
  list(JOIN lumo_notices_missing ", " missing)
  message(STATUS "No THIRD-PARTY-NOTICES.txt: no license text found for ${missing}")
else()
  set(lumo_notices_files)
  set(lumo_notices_arguments)
  foreach(item IN LISTS lumo_notices)
    list(APPEND lumo_notices_arguments "${item}")
    if(EXISTS "${item}")
      list(APPEND lumo_notices_files "${item}")
    endif()
  endforeach()
  string(REPLACE ";" "|" lumo_notices_text "${lumo_notices_arguments}")
  add_custom_command(
    OUTPUT ${PROJECT_BINARY_DIR}/THIRD-PARTY-NOTICES.txt
    COMMAND ${CMAKE_COMMAND} "-DENTRIES=${lumo_notices_text}"
      -DOUTPUT=${PROJECT_BINARY_DIR}/THIRD-PARTY-NOTICES.txt
      -P ${PROJECT_SOURCE_DIR}/cmake/notices-write.cmake
    DEPENDS ${lumo_notices_files} ${PROJECT_SOURCE_DIR}/cmake/notices-write.cmake
    VERBATIM)
  add_custom_target(lumo_notices ALL DEPENDS ${PROJECT_BINARY_DIR}/THIRD-PARTY-NOTICES.txt)
endif()
