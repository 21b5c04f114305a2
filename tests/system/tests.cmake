add_test(NAME ${VC_TEST_EXE} COMMAND ${VC_TEST_EXE} WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
# The suites named AnsiCodePage<Something> (CUtil's packed-and-hex text) again
# under the Chinese ANSI code page.
add_test(NAME ${VC_TEST_EXE}_cp936 COMMAND ${VC_TEST_EXE} --gtest_filter=${VC_CP936_FILTER}
  WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
set_tests_properties(${VC_TEST_EXE}_cp936 PROPERTIES ENVIRONMENT "LANG=zh_CN.UTF-8;VC_EXPECT_ACP=936" TIMEOUT 300)
