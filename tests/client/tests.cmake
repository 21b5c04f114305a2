# The user-id arithmetic is internal: its tests compile it in. The machine
# queries are checked against the sockets library directly.
target_sources(${VC_TEST_EXE} PRIVATE ${CMAKE_SOURCE_DIR}/client/userid.cpp)
target_link_libraries(${VC_TEST_EXE} PRIVATE ws2_32)
add_test(NAME ${VC_TEST_EXE} COMMAND ${VC_TEST_EXE} WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
add_dependencies(${VC_TEST_EXE} vc-remoteconfig-probe)
# Its bridge tests need the messaging client's class unregistered (see tests/messaging).
set_tests_properties(${VC_TEST_EXE} PROPERTIES RESOURCE_LOCK vc_pexi_registration)
