# End-to-end tests: the program as a real process against the fake client and the fake
# static-data service (tests/e2e_*.py). They run the test build of the program
# (lumo_fast: the shipped program's code with every pause and limit divided by
# LUMO_E2E_TIME_DIVISOR), so a 15 s discovery pause takes 300 ms and every behaviour
# keeps its end-to-end check without waiting real seconds. Labelled e2e: run only these
# with ctest -L e2e, skip them with ctest -LE e2e; run one class by hand with
#   python3 tests/e2e_test.py --lumo build/tests/lumo_fast --divisor 50 MainFlow
#
# A few tests run the shipped program on the real clock; they are labelled slow and
# take minutes: ctest --preset debug -L slow. `make test` leaves them out; CI runs them.

# The Windows build has end-to-end tests of its own, run under Wine (tests/wine_e2e.py).
if(WIN32)
  return()
endif()
find_package(Python3 COMPONENTS Interpreter REQUIRED)

# A sanitizer build runs several times slower, so its limits are shortened less; and it
# cannot run under an address-space limit, so the tests loosen their memory checks.
if(CMAKE_CXX_FLAGS MATCHES "-fsanitize")
  set(lumo_e2e_sanitized 1)
  set(lumo_e2e_default_divisor 20)
else()
  set(lumo_e2e_sanitized 0)
  set(lumo_e2e_default_divisor 50)
endif()
set(LUMO_E2E_TIME_DIVISOR ${lumo_e2e_default_divisor} CACHE STRING
  "What the end-to-end tests divide the program's pauses and limits by")

set(lumo_e2e_environment
  "PYTHONDONTWRITEBYTECODE=1;E2E_TRANSCRIPT=1;LUMO_TEST_CERTS=${LUMO_TEST_CERTS};LUMO_E2E_SANITIZED=${lumo_e2e_sanitized}")

# lumo_add_e2e(<name> <file> [<unittest argument>...]): the tests of tests/<file>
# against the test build of the program.
function(lumo_add_e2e name file)
  add_test(NAME ${name}
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/${file}
            --lumo $<TARGET_FILE:lumo_fast> --divisor ${LUMO_E2E_TIME_DIVISOR} ${ARGN})
  set_tests_properties(${name} PROPERTIES
    LABELS e2e
    TIMEOUT 300
    FIXTURES_REQUIRED lumo_test_certificates
    ENVIRONMENT "${lumo_e2e_environment}")
endfunction()

# The main flow, a client that comes and goes, champion-select failures, the end of
# standard input and starts that fail.
lumo_add_e2e(e2e e2e_test.py)
# Champion data without the network.
lumo_add_e2e(e2e_offline e2e_offline_test.py)
# The console's names and commands.
lumo_add_e2e(e2e_console e2e_console_test.py)
# One program per data directory, clean output and standard input failures.
lumo_add_e2e(e2e_store e2e_store_test.py)
# A hostile environment: endless and silent answers, settings reads answered with
# errors, listings that never end, a trust store that must not be used.
lumo_add_e2e(e2e_hostile e2e_hostile_test.py)
# Games of today's queues: a champion select of a second, and games without one.
lumo_add_e2e(e2e_quick e2e_quick_test.py)
# Standard output and standard error that nobody reads hold back no automation.
lumo_add_e2e(e2e_output e2e_output_test.py)

# The shipped program on the real clock: the main flow, and a request that passes the
# 20 s time limit.
add_test(NAME e2e_slow_main_flow
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/e2e_test.py
          --lumo $<TARGET_FILE:lumo> --divisor 1 MainFlow)
add_test(NAME e2e_slow_time_limit
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/e2e_hostile_test.py
          --lumo $<TARGET_FILE:lumo> --divisor 1
          SilentClient.test_reads_the_request_and_never_answers)
set_tests_properties(e2e_slow_main_flow e2e_slow_time_limit PROPERTIES
  LABELS "e2e;slow"
  TIMEOUT 600
  FIXTURES_REQUIRED lumo_test_certificates
  ENVIRONMENT "${lumo_e2e_environment}")
