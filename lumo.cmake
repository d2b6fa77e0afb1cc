# Client discovery and the pacing of rebuilds: the parts of the entry program that
# tests reach.
add_library(lumo_discovery STATIC discovery.cc supervise.cc)
target_include_directories(lumo_discovery PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(lumo_discovery PUBLIC lumo_errors lumo_opsys PRIVATE lumo_plog)

# The listings are tested with fake commands written as shell scripts.
if(WIN32)
  set(lumo_discovery_platform_test)
else()
  set(lumo_discovery_platform_test discovery_posix_test.cc)
endif()
lumo_add_test(discovery_test discovery_test.cc ${lumo_discovery_platform_test} supervise_test.cc
  LIBS lumo_discovery lumo_testutil Threads::Threads)

# The entry program: the two setups and the two supervision loops.
add_executable(lumo lumo.cc)
target_include_directories(lumo PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(lumo PRIVATE lumo_discovery lumo_lolclient lumo_settingsdb lumo_ui
  lumo_datadragon lumo_champdata lumo_background lumo_errors lumo_plog lumo_text lumo_opsys lumo_constants fmt::fmt
  Threads::Threads)
