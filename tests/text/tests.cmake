# Once under a Western ANSI code page (1252), and the suites that depend on the
# ANSI code page again under the Chinese one (936). Wine takes a process's code
# page from LANG. Name a suite AnsiCodePage<Something> to have it run twice.
# The buffer cipher is internal to the library: its tests compile it in.
target_sources(${VC_TEST_EXE} PRIVATE ${CMAKE_SOURCE_DIR}/text/teacipher.cpp)
add_test(NAME ${VC_TEST_EXE} COMMAND ${VC_TEST_EXE} WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
set_tests_properties(${VC_TEST_EXE} PROPERTIES ENVIRONMENT "LANG=en_US.UTF-8;VC_EXPECT_ACP=1252")
add_test(NAME ${VC_TEST_EXE}_cp936 COMMAND ${VC_TEST_EXE} --gtest_filter=${VC_CP936_FILTER}
  WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
set_tests_properties(${VC_TEST_EXE}_cp936 PROPERTIES ENVIRONMENT "LANG=zh_CN.UTF-8;VC_EXPECT_ACP=936" TIMEOUT 300)
# The request-signing tests decipher with the keys of the build settings.
target_include_directories(${VC_TEST_EXE} PRIVATE ${CMAKE_BINARY_DIR}/generated/private)
# The pattern translation of the title cleaner is internal: compiled in too.
target_sources(${VC_TEST_EXE} PRIVATE ${CMAKE_SOURCE_DIR}/text/atlregexp.cpp)
# The gzip feed test decodes with zlib itself beside the library.
target_link_libraries(${VC_TEST_EXE} PRIVATE vc_zlib)
# The UTF-8 codec's vector and scalar paths are compared directly: compiled in.
target_sources(${VC_TEST_EXE} PRIVATE ${CMAKE_SOURCE_DIR}/text/utf8codec.cpp)
