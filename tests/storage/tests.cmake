# The store's file tests build their fixtures with the library's own cipher
# and key record, which are internal: compile the cipher into the test too.
target_sources(${VC_TEST_EXE} PRIVATE ${CMAKE_SOURCE_DIR}/text/teacipher.cpp)
target_include_directories(${VC_TEST_EXE} PRIVATE ${CMAKE_BINARY_DIR}/generated/private)
add_dependencies(${VC_TEST_EXE} vc-settings-saver)
add_test(NAME ${VC_TEST_EXE} COMMAND ${VC_TEST_EXE} WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
# Drives P: and Q: mapped to temporary folders while the storage tests run;
# the drive scan is tested on them.
add_test(NAME storage_test_drives_add COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/testdrives.sh add)
add_test(NAME storage_test_drives_remove COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/testdrives.sh remove)
set_tests_properties(storage_test_drives_add PROPERTIES FIXTURES_SETUP vc_test_drives)
set_tests_properties(storage_test_drives_remove PROPERTIES FIXTURES_CLEANUP vc_test_drives)
set_tests_properties(${VC_TEST_EXE} PROPERTIES FIXTURES_REQUIRED "vc_test_drives;vc_wav_sox")
# The key-value store library's stand-in beside the tests.
add_dependencies(${VC_TEST_EXE} vc-lodestore)
add_dependencies(${VC_TEST_EXE} vc-lodestore-probe)
add_dependencies(${VC_TEST_EXE} vc-feature-probe)
# Other programs holding a file, and the enciphered data files' saver.
add_dependencies(${VC_TEST_EXE} vc-file-holder vc-data-saver)
# The compound files the storage tests wrote, read from outside the library
# with Debian's own Python and its olefile reader.
add_test(NAME storage_olefile_check
  COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/olefile_check.py ${CMAKE_BINARY_DIR}/olefile-check)
set_tests_properties(storage_olefile_check PROPERTIES DEPENDS ${VC_TEST_EXE})
# WAV files against sox: sox writes the files the tests read, then reads back
# the files the tests wrote.
add_test(NAME storage_wav_sox_make COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/wavsox.sh make ${CMAKE_BINARY_DIR}/wavsox)
add_test(NAME storage_wav_sox_check COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/wavsox.sh check ${CMAKE_BINARY_DIR}/wavsox)
set_tests_properties(storage_wav_sox_make PROPERTIES FIXTURES_SETUP vc_wav_sox)
set_tests_properties(${VC_TEST_EXE} PROPERTIES FIXTURES_SETUP vc_wav_written)
set_tests_properties(storage_wav_sox_check PROPERTIES FIXTURES_REQUIRED "vc_wav_sox;vc_wav_written")
# The structured-exception guard is internal: compiled in for its test.
target_sources(${VC_TEST_EXE} PRIVATE ${CMAKE_SOURCE_DIR}/foundation/sehguard.cpp)
# The old cache folder as processes under other reported Windows versions see it.
add_dependencies(${VC_TEST_EXE} vc-oldcache-probe)
# The suites named AnsiCodePage<Something> (the file keys) again under the
# Chinese ANSI code page.
add_test(NAME ${VC_TEST_EXE}_cp936 COMMAND ${VC_TEST_EXE} --gtest_filter=${VC_CP936_FILTER}
  WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
set_tests_properties(${VC_TEST_EXE}_cp936 PROPERTIES ENVIRONMENT "LANG=zh_CN.UTF-8;VC_EXPECT_ACP=936" TIMEOUT 300)
