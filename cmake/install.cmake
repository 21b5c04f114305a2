include(CMakePackageConfigHelpers)
include(GNUInstallDirs)
install(TARGETS VorelloCommon EXPORT VorelloCommonTargets
  RUNTIME DESTINATION bin ARCHIVE DESTINATION lib LIBRARY DESTINATION lib)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/include/ ${CMAKE_SOURCE_DIR}/platform/
  DESTINATION include/VorelloCommon FILES_MATCHING PATTERN "*.h")
install(DIRECTORY ${CMAKE_BINARY_DIR}/generated/public/
  DESTINATION include/VorelloCommon FILES_MATCHING PATTERN "*.h")
install(DIRECTORY ${VC_JSONCPP_INCLUDE}/json DESTINATION include/VorelloCommon)
install(EXPORT VorelloCommonTargets NAMESPACE VorelloCommon:: DESTINATION lib/cmake/VorelloCommon)
configure_package_config_file(${CMAKE_SOURCE_DIR}/cmake/VorelloCommonConfig.cmake.in
  ${CMAKE_BINARY_DIR}/VorelloCommonConfig.cmake INSTALL_DESTINATION lib/cmake/VorelloCommon)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/VorelloCommonConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/VorelloCommonConfig.cmake ${CMAKE_BINARY_DIR}/VorelloCommonConfigVersion.cmake
  DESTINATION lib/cmake/VorelloCommon)
