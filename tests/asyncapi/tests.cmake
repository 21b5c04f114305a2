# Built as vorello.exe, so that its first thread is the product's main thread
# the cached queries look for; a copy under another name takes the direct road.
target_link_libraries(${VC_TEST_EXE} PRIVATE ws2_32)
set(VC_ASYNCAPI_DIR ${CMAKE_BINARY_DIR}/bin/asyncapi)
set_target_properties(${VC_TEST_EXE} PROPERTIES OUTPUT_NAME vorello RUNTIME_OUTPUT_DIRECTORY ${VC_ASYNCAPI_DIR})
add_custom_command(TARGET ${VC_TEST_EXE} POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:VorelloCommon> ${VC_ASYNCAPI_DIR}/
  COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:${VC_TEST_EXE}> ${VC_ASYNCAPI_DIR}/asyncapi_other.exe)
add_test(NAME ${VC_TEST_EXE} COMMAND ${VC_TEST_EXE} WORKING_DIRECTORY ${VC_ASYNCAPI_DIR})
add_test(NAME asyncapi_other_tests COMMAND ${CMAKE_SOURCE_DIR}/cmake/wine-run.sh ${VC_ASYNCAPI_DIR}/asyncapi_other.exe
  WORKING_DIRECTORY ${VC_ASYNCAPI_DIR})
set_tests_properties(asyncapi_other_tests PROPERTIES TIMEOUT 300)
