add_executable(lumo lumo.cc)
target_include_directories(lumo PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(lumo PRIVATE lumo_errors lumo_plog lumo_opsys lumo_constants fmt::fmt Threads::Threads)
