# The signature tests sign copies of a small program with test certificates
# during the run (openssl and osslsigncode on the build machine), and trust
# the test root in the test prefix only while they run.
add_executable(vc-sig-target ${CMAKE_CURRENT_LIST_DIR}/target/sigtarget.cpp)
target_link_libraries(vc-sig-target PRIVATE vc_flags)
target_link_options(vc-sig-target PRIVATE -s)
add_executable(vc-test-root ${CMAKE_CURRENT_LIST_DIR}/testroot/testroot.cpp)
target_include_directories(vc-test-root PRIVATE ${CMAKE_SOURCE_DIR}/include)
target_link_libraries(vc-test-root PRIVATE vc_flags crypt32)
target_link_options(vc-test-root PRIVATE -municode)
add_dependencies(${VC_TEST_EXE} vc-sig-target vc-test-root)
target_include_directories(${VC_TEST_EXE} PRIVATE ${CMAKE_BINARY_DIR}/generated/private)
target_link_libraries(${VC_TEST_EXE} PRIVATE crypt32)

add_test(NAME signature_fixtures
  COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/makefixtures.sh ${VC_SIGNER_NAME}
          $<TARGET_FILE:vc-sig-target> ${CMAKE_BINARY_DIR}/sigfixtures)
add_test(NAME signature_root_add COMMAND vc-test-root add)
add_test(NAME signature_root_remove COMMAND vc-test-root remove)
set_tests_properties(signature_fixtures PROPERTIES FIXTURES_SETUP vc_signature_files)
set_tests_properties(signature_root_add PROPERTIES FIXTURES_SETUP vc_signature_root FIXTURES_REQUIRED vc_signature_files)
set_tests_properties(signature_root_remove PROPERTIES FIXTURES_CLEANUP vc_signature_root
  FIXTURES_REQUIRED vc_signature_files)
add_test(NAME ${VC_TEST_EXE} COMMAND ${VC_TEST_EXE} WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
set_tests_properties(${VC_TEST_EXE} PROPERTIES FIXTURES_REQUIRED "vc_signature_files;vc_signature_root")
