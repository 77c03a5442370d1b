# The Windows edition's suites, cross-built and run through wine by ctest:
# the portable suites of the Linux build (those that start no POSIX
# processes and no servers of their own) and the WinINet transport against
# the loopback servers that scripts/test-windows starts (their ports arrive
# in the environment), with the transfer layer above it.
add_library(corvanth_test_support STATIC
  support/archive_builder.cc
  support/fault_env.cc
  support/test_support.cc
  support/trace_capture.cc
)
target_include_directories(corvanth_test_support PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(corvanth_test_support PUBLIC corvanth_archive corvanth_platform GTest::gtest)

# Test cases are listed when a test runs (PRE_TEST), so the build itself
# never starts wine. SKIP names cases (a gtest filter) that rest on POSIX
# file semantics: reading or rewriting a file while the code under test has
# it open (Windows opens share nothing), or two names differing in case.
function(corvanth_add_test name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "SKIP" "")
  add_executable(${name} ${arg_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE corvanth_test_support GTest::gtest_main GTest::gmock)
  set(filter)
  if(arg_SKIP)
    set(filter TEST_FILTER "-${arg_SKIP}")
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120 ${filter}
    PROPERTIES ENVIRONMENT "CORVANTH_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
endfunction()

add_subdirectory(platform)
corvanth_add_test(process_launcher_windows_test platform/process_launcher_windows_test.cc)

corvanth_add_test(archive_cipher_test archive/entry_cipher_test.cc)
corvanth_add_test(archive_reader_test archive/resource_archive_test.cc)
corvanth_add_test(archive_byte_source_test archive/byte_source_test.cc)
corvanth_add_test(free_space_map_test archive/free_space_map_test.cc)
corvanth_add_test(main_archive_test archive/main_archive_test.cc archive/write_fixture.cc
  SKIP "Cases/SavePlainTest.*:MainArchiveScanTest.WasteBoundaryIsOneFifth:MainArchiveTest.SaveReplacesInPlaceAndAddsAtIndexPlace")
# The archive index, verification on two threads and the repair.
corvanth_add_test(archive_index_test archive/archive_index_test.cc)
target_link_libraries(archive_index_test PRIVATE corvanth_archive_verify)
corvanth_add_test(archive_repair_test archive/archive_repair_test.cc)
target_link_libraries(archive_repair_test PRIVATE corvanth_archive_verify)
# repack_test makes POSIX symbolic links (::symlink); it stays Linux-only.

corvanth_add_test(package_tests package/file_names_test.cc)
target_link_libraries(package_tests PRIVATE corvanth_package)

corvanth_add_test(session_tests session/patch_list_test.cc session/local_version_test.cc)
target_link_libraries(session_tests PRIVATE corvanth_app)

# The dialog procedure's tests join once the patch run's transfers sit on
# the transport (they need the whole run).
corvanth_add_test(app_tests
  app/dialog_control_test.cc
  app/message_catalog_test.cc
  app/usage_test.cc
)
target_link_libraries(app_tests PRIVATE corvanth_client corvanth_usage)

corvanth_add_test(trust_tests trust/trust_test.cc)
target_link_libraries(trust_tests PRIVATE corvanth_client corvanth_trust)

# Skipped there: case twins, a file named as a device, and a symbolic link.
corvanth_add_test(vdt_tests tools/vdt_test.cc tools/vdt_call.cc
  SKIP "VdtTest.CreateRefusesNamesWithoutDotAndCaseTwins:VdtTest.PackRefusesANameTheClientRefuses:VdtTest.PackWritesNothingThroughALinkAtItsTemporaryName:VdtTest.ExtractWritesNothingThroughALink")
target_link_libraries(vdt_tests PRIVATE corvanth_vdt)

corvanth_add_test(wininet_transport_test net/wininet_transport_test.cc)
target_link_libraries(wininet_transport_test PRIVATE corvanth_net)
# The transfer layer above it: resume, retries, a body held open.
corvanth_add_test(wininet_transfer_test net/wininet_transfer_test.cc)
target_link_libraries(wininet_transfer_test PRIVATE corvanth_session)

# The Windows edition's own: its resources, and the driver of the GUI run.
add_subdirectory(win32)
