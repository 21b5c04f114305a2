# Resource module, images, folder scans and local song files. The stand-ins
# of the resource module and the client's main module sit beside the tests.
target_link_libraries(${VC_TEST_EXE} PRIVATE gdiplus)
add_dependencies(${VC_TEST_EXE} vc-vorelloresource vc-media-probe vorellomain)
add_test(NAME ${VC_TEST_EXE} COMMAND ${VC_TEST_EXE} WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
# A tree with a directory link loop, made from Linux while the tests run.
add_test(NAME media_link_tree_add COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/linktree.sh add)
add_test(NAME media_link_tree_remove COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/linktree.sh remove)
set_tests_properties(media_link_tree_add PROPERTIES FIXTURES_SETUP vc_link_tree)
set_tests_properties(media_link_tree_remove PROPERTIES FIXTURES_CLEANUP vc_link_tree)
set_tests_properties(${VC_TEST_EXE} PROPERTIES FIXTURES_REQUIRED vc_link_tree)
