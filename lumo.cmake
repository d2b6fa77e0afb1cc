# The entry program: the command line, then the running program with its default
# pauses and limits.
add_executable(lumo lumo.cc)
target_include_directories(lumo PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(lumo PRIVATE lumo_supervise lumo_cli lumo_version lumo_settingsdb
  lumo_errors lumo_plog lumo_text lumo_opsys fmt::fmt)
