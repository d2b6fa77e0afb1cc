# Writes the version files of the build (run with cmake -P on every build):
#   version.cc   the program's Version(), from version/version.cc.in
#   lumo.rc      the Windows version resource, from version/lumo.rc.in
#   version.txt  the version text and a line feed, for packaging
# The version is LUMO_VERSION (project(VERSION)), followed by "+g" and the commit's
# first seven hex digits when SOURCE_DIR is a git checkout, and by ".dirty" when a
# tracked file differs from that commit (0.3.0+g1a2b3c4.dirty): a program built from
# changes nobody committed never passes for the commit. A clean checkout of one commit
# always gives the same text. Files are written only when their text changes, so an
# unchanged version rebuilds nothing.
# Inputs: LUMO_VERSION, GIT_EXECUTABLE (may be empty), SOURCE_DIR, TEMPLATE_DIR,
# OUTPUT_DIR.
cmake_minimum_required(VERSION 3.25)

set(LUMO_FULL_VERSION "${LUMO_VERSION}")
if(GIT_EXECUTABLE AND EXISTS "${SOURCE_DIR}/.git")
  execute_process(
    COMMAND "${GIT_EXECUTABLE}" rev-parse --short=7 HEAD
    WORKING_DIRECTORY "${SOURCE_DIR}"
    OUTPUT_VARIABLE commit
    RESULT_VARIABLE status
    OUTPUT_STRIP_TRAILING_WHITESPACE
    ERROR_QUIET)
  if(status EQUAL 0 AND commit MATCHES "^[0-9a-f]+$")
    string(APPEND LUMO_FULL_VERSION "+g${commit}")
    # Untracked files are left out: a build folder or an editor's file in the tree is
    # no change to the program.
    execute_process(
      COMMAND "${GIT_EXECUTABLE}" status --porcelain --untracked-files=no
      WORKING_DIRECTORY "${SOURCE_DIR}"
      OUTPUT_VARIABLE changes
      RESULT_VARIABLE status
      ERROR_QUIET)
    if(NOT status EQUAL 0 OR NOT changes STREQUAL "")
      string(APPEND LUMO_FULL_VERSION ".dirty")
    endif()
  endif()
endif()

string(REGEX MATCH "^([0-9]+)\\.([0-9]+)\\.([0-9]+)" _ "${LUMO_VERSION}")
set(LUMO_VERSION_MAJOR "${CMAKE_MATCH_1}")
set(LUMO_VERSION_MINOR "${CMAKE_MATCH_2}")
set(LUMO_VERSION_PATCH "${CMAKE_MATCH_3}")

# configure_file leaves a file alone when its text would not change.
configure_file("${TEMPLATE_DIR}/version.cc.in" "${OUTPUT_DIR}/version.cc" @ONLY)
configure_file("${TEMPLATE_DIR}/lumo.rc.in" "${OUTPUT_DIR}/lumo.rc" @ONLY)
file(CONFIGURE OUTPUT "${OUTPUT_DIR}/version.txt" CONTENT "${LUMO_FULL_VERSION}\n")
