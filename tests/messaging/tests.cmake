# The messaging-client bridge against its stand-in local automation server
# (registered in the test prefix by the tests themselves).
add_dependencies(${VC_TEST_EXE} vc-pexi-server)
add_test(NAME ${VC_TEST_EXE} COMMAND ${VC_TEST_EXE} WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
