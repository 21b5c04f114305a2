# The heap test fills the log queue to its cap with short lines: in a process
# of its own, since the sinks the other tests leave behind would make the
# drain of some 400000 lines take half a minute.
add_test(NAME ${VC_TEST_EXE} COMMAND ${VC_TEST_EXE} --gtest_filter=-LogQueueHeap.* WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
add_test(NAME logging_heap_tests COMMAND ${VC_TEST_EXE} --gtest_filter=LogQueueHeap.* WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
set_tests_properties(logging_heap_tests PROPERTIES TIMEOUT 300 RESOURCE_LOCK vc_cache_folder)
