# Once under the default (Western) ANSI code page, and the suites named
# AnsiCodePage<Something> again under the Chinese one (936).
add_test(NAME ${VC_TEST_EXE} COMMAND ${VC_TEST_EXE} WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
set_tests_properties(${VC_TEST_EXE} PROPERTIES ENVIRONMENT "LANG=en_US.UTF-8;VC_EXPECT_ACP=1252")
add_test(NAME ${VC_TEST_EXE}_cp936 COMMAND ${VC_TEST_EXE} --gtest_filter=${VC_CP936_FILTER}
  WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
set_tests_properties(${VC_TEST_EXE}_cp936 PROPERTIES ENVIRONMENT "LANG=zh_CN.UTF-8;VC_EXPECT_ACP=936" TIMEOUT 300)
