# The store's file tests build their fixtures with the library's own cipher
# and key record, which are internal: compile the cipher into the test too.
target_sources(${VC_TEST_EXE} PRIVATE ${CMAKE_SOURCE_DIR}/text/teacipher.cpp)
target_include_directories(${VC_TEST_EXE} PRIVATE ${CMAKE_BINARY_DIR}/generated/private)
add_dependencies(${VC_TEST_EXE} vc-settings-saver)
add_test(NAME ${VC_TEST_EXE} COMMAND ${VC_TEST_EXE} WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
