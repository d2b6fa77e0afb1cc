# End-to-end tests: the built program as a real process against the fake client and the
# fake static-data service (tests/e2e_test.py). They take real pauses (discovery waits
# 15 s between attempts), so each group of scenarios is its own ctest test, labelled e2e.
# Run only these: ctest -L e2e; skip them: ctest -LE e2e.

# The Windows build has end-to-end tests of its own, run under Wine (tests/wine_e2e.py).
if(WIN32)
  return()
endif()
find_package(Python3 COMPONENTS Interpreter REQUIRED)

# The test classes of tests/e2e_test.py.
set(lumo_e2e_groups
  MainFlow
  ClientComesAndGoes
  ChampionSelectFailures
  EndOfInput
  FatalStarts
)

foreach(group IN LISTS lumo_e2e_groups)
  add_test(NAME e2e.${group}
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/e2e_test.py
            --lumo $<TARGET_FILE:lumo> ${group})
  set_tests_properties(e2e.${group} PROPERTIES
    LABELS e2e
    TIMEOUT 600
    ENVIRONMENT "PYTHONDONTWRITEBYTECODE=1;E2E_TRANSCRIPT=1")
endforeach()
