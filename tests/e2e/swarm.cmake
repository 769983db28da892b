# swarm against the real server with accounts from makebots. The programs
# share a private network namespace, so that 127.0.0.1:4001 in there is the
# test's own.
add_executable(swarm_quick swarm_quick.cc)
target_link_libraries(swarm_quick PRIVATE tarnvel_swarm_bot)

add_executable(swarm_e2e_test swarm_test.cc)
tarnvel_test_options(swarm_e2e_test)
tarnvel_reuse_pch(swarm_e2e_test test)
target_link_libraries(swarm_e2e_test PRIVATE tarnvel_e2e_harness tarnvel_client
                      tarnvel_config tarnvel_testing fmt::fmt GTest::gtest_main)
add_dependencies(swarm_e2e_test server swarm swarm_quick makebots)
target_compile_definitions(swarm_e2e_test PRIVATE
  SERVER_BINARY="$<TARGET_FILE:server>"
  SWARM_BINARY="$<TARGET_FILE:swarm>"
  SWARM_QUICK_BINARY="$<TARGET_FILE:swarm_quick>"
  MAKEBOTS_BINARY="$<TARGET_FILE:makebots>"
  E2E_TESTDATA="${CMAKE_CURRENT_SOURCE_DIR}/testdata")
gtest_discover_tests(swarm_e2e_test DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 180)
