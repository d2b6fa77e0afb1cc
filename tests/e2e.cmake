# End-to-end tests: the built program as a real process against the fake client and the
# fake static-data service (tests/e2e_test.py). They take real pauses (discovery waits
# 15 s between attempts) and spend nearly all their time waiting, so one ctest test runs
# every test method in a process of its own, all at once (--parallel): it takes about as
# long as the longest method, and leaves ctest's other job to the unit tests. Labelled
# e2e: run only these with ctest -L e2e, skip them with ctest -LE e2e; run one class by
# hand with: python3 tests/e2e_test.py --lumo build/lumo MainFlow

# The Windows build has end-to-end tests of its own, run under Wine (tests/wine_e2e.py).
if(WIN32)
  return()
endif()
find_package(Python3 COMPONENTS Interpreter REQUIRED)

# The test classes of tests/e2e_test.py.
set(lumo_e2e_classes
  MainFlow
  ClientComesAndGoes
  ChampionSelectFailures
  EndOfInput
  FatalStarts
)

add_test(NAME e2e
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/e2e_test.py
          --lumo $<TARGET_FILE:lumo> --parallel ${lumo_e2e_classes})
set_tests_properties(e2e PROPERTIES
  LABELS e2e
  TIMEOUT 600
  FIXTURES_REQUIRED lumo_test_certificates
  ENVIRONMENT "PYTHONDONTWRITEBYTECODE=1;E2E_TRANSCRIPT=1;LUMO_TEST_CERTS=${LUMO_TEST_CERTS}")

# Champion data without the network (tests/e2e_offline_test.py), run the same way.
add_test(NAME e2e_offline
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/e2e_offline_test.py
          --lumo $<TARGET_FILE:lumo> --parallel OfflineChampionData)
set_tests_properties(e2e_offline PROPERTIES
  LABELS e2e
  TIMEOUT 600
  FIXTURES_REQUIRED lumo_test_certificates
  ENVIRONMENT "PYTHONDONTWRITEBYTECODE=1;E2E_TRANSCRIPT=1;LUMO_TEST_CERTS=${LUMO_TEST_CERTS}")

# The console's names and commands (tests/e2e_console_test.py): no discovery pauses, so
# its tests run one after the other in one process.
add_test(NAME e2e_console
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/e2e_console_test.py
          --lumo $<TARGET_FILE:lumo>)
set_tests_properties(e2e_console PROPERTIES
  LABELS e2e
  TIMEOUT 600
  FIXTURES_REQUIRED lumo_test_certificates
  ENVIRONMENT "PYTHONDONTWRITEBYTECODE=1;E2E_TRANSCRIPT=1;LUMO_TEST_CERTS=${LUMO_TEST_CERTS}")

# One program per data directory, clean output and standard input failures
# (tests/e2e_store_test.py), run the same way.
add_test(NAME e2e_store
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/e2e_store_test.py
          --lumo $<TARGET_FILE:lumo> --parallel OneLumoPerFolder CleanOutput
          StandardInputFailure)
set_tests_properties(e2e_store PROPERTIES
  LABELS e2e
  TIMEOUT 600
  FIXTURES_REQUIRED lumo_test_certificates
  ENVIRONMENT "PYTHONDONTWRITEBYTECODE=1;E2E_TRANSCRIPT=1;LUMO_TEST_CERTS=${LUMO_TEST_CERTS}")

# End-to-end tests against a hostile environment (tests/e2e_hostile_test.py): endless and
# silent answers, settings reads answered with errors, listings that never end, a trust
# store that must not be used. Also run all at once, each method in a process of its own.
set(lumo_e2e_hostile_classes
  EndlessAnswers
  SilentClient
  SettingsReadErrors
  HostileListings
  TrustStore
)

add_test(NAME e2e_hostile
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/e2e_hostile_test.py
          --lumo $<TARGET_FILE:lumo> --parallel ${lumo_e2e_hostile_classes})
# A sanitizer build cannot run under an address-space limit; the tests loosen their
# memory checks for it.
if(CMAKE_CXX_FLAGS MATCHES "-fsanitize")
  set(lumo_e2e_sanitized 1)
else()
  set(lumo_e2e_sanitized 0)
endif()
set_tests_properties(e2e_hostile PROPERTIES
  LABELS e2e
  TIMEOUT 600
  FIXTURES_REQUIRED lumo_test_certificates
  ENVIRONMENT "PYTHONDONTWRITEBYTECODE=1;E2E_TRANSCRIPT=1;LUMO_TEST_CERTS=${LUMO_TEST_CERTS};LUMO_E2E_SANITIZED=${lumo_e2e_sanitized}")
