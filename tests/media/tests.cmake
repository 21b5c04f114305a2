# Resource module, images, folder scans and local song files. The stand-ins
# of the resource module and the client's main module sit beside the tests.
target_link_libraries(${VC_TEST_EXE} PRIVATE gdiplus)
add_dependencies(${VC_TEST_EXE} vc-vorelloresource vc-media-probe vorellomain)
add_test(NAME ${VC_TEST_EXE} COMMAND ${VC_TEST_EXE} WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
