# Windows, monitors and DPI: each run on a display of its own, with one and
# with two monitors at 96 and at 144 DPI (see display-session.sh). The runs
# share one Wine prefix, so they take turns.
target_link_libraries(${VC_TEST_EXE} PRIVATE gdiplus)
foreach(config 1x96 1x144 2x96 2x144)
  if(config STREQUAL "1x96")
    set(name ${VC_TEST_EXE})
  else()
    set(name ${VC_TEST_EXE}_${config})
  endif()
  add_test(NAME ${name}
    COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/display-session.sh ${CMAKE_BINARY_DIR} ${config} $<TARGET_FILE:${VC_TEST_EXE}>
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
  set_tests_properties(${name} PROPERTIES RESOURCE_LOCK vc_display_prefix TIMEOUT 300)
endforeach()
