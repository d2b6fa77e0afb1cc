# End-to-end tests: the built program as a real process against the fake client and the
# fake static-data service (tests/e2e_test.py). They take real pauses (discovery waits
# 15 s between attempts) and spend most of their time waiting, so each ctest test runs a
# group of test classes with every test method in a process of its own, all at once
# (--parallel). The groups are balanced so that each takes about as long as its longest
# method. Labelled e2e: run only these with ctest -L e2e, skip them with ctest -LE e2e.

# The Windows build has end-to-end tests of its own, run under Wine (tests/wine_e2e.py).
if(WIN32)
  return()
endif()
find_package(Python3 COMPONENTS Interpreter REQUIRED)

# Each group: its name, then the test classes of tests/e2e_test.py it runs.
set(lumo_e2e_groups
  "Console MainFlow EndOfInput FatalStarts"
  "Client ClientComesAndGoes ChampionSelectFailures"
)

foreach(group IN LISTS lumo_e2e_groups)
  separate_arguments(classes UNIX_COMMAND "${group}")
  list(POP_FRONT classes name)
  add_test(NAME e2e.${name}
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/e2e_test.py
            --lumo $<TARGET_FILE:lumo> --parallel ${classes})
  set_tests_properties(e2e.${name} PROPERTIES
    LABELS e2e
    TIMEOUT 600
    FIXTURES_REQUIRED lumo_test_certificates
    ENVIRONMENT "PYTHONDONTWRITEBYTECODE=1;E2E_TRANSCRIPT=1;LUMO_TEST_CERTS=${LUMO_TEST_CERTS}")
endforeach()
