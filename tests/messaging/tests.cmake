# The messaging-client bridge against its stand-in local automation server
# (registered in the test prefix by the tests themselves). The walk of more
# than a thousand objects marshals each of them: it runs in a process (and
# against a server) of its own.
add_dependencies(${VC_TEST_EXE} vc-pexi-server vc-pexi-probe)
add_test(NAME ${VC_TEST_EXE} COMMAND ${VC_TEST_EXE} --gtest_filter=-PexiServer.WalksStopAtTheirCap
  WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
add_test(NAME ${VC_TEST_EXE}_walkcap COMMAND ${VC_TEST_EXE} --gtest_filter=PexiServer.WalksStopAtTheirCap
  WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
set_tests_properties(${VC_TEST_EXE}_walkcap PROPERTIES TIMEOUT 300)
# The class registration is prefix-wide: client_tests checks its absence.
set_tests_properties(${VC_TEST_EXE} ${VC_TEST_EXE}_walkcap PROPERTIES RESOURCE_LOCK vc_pexi_registration)
