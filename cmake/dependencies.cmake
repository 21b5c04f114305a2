# zlib comes ready for mingw; jsoncpp and minizip are built here from the
# Debian sources the setup script unpacked into deps/.
find_library(VC_ZLIB_A NAMES libz.a REQUIRED)
add_library(vc_zlib INTERFACE)
target_link_libraries(vc_zlib INTERFACE ${VC_ZLIB_A})

set(VC_JSONCPP_DIR ${VC_DEPS_DIR}/jsoncpp)
set(VC_JSONCPP_INCLUDE ${VC_JSONCPP_DIR}/include)
set(VC_MINIZIP_INCLUDE ${VC_DEPS_DIR}/zlib/contrib/minizip)
set(VC_BOOST_INCLUDE ${VC_DEPS_DIR}/include-boost)
set(VC_SPDLOG_INCLUDE ${VC_DEPS_DIR}/include-spdlog)
foreach(f ${VC_JSONCPP_INCLUDE}/json/json.h ${VC_MINIZIP_INCLUDE}/iowin32.c ${VC_BOOST_INCLUDE}/boost/function.hpp)
  if(NOT EXISTS ${f})
    message(FATAL_ERROR "${f} is missing: run cmake/setup-deps.sh (./check and ./demo do)")
  endif()
endforeach()

add_library(vc_jsoncpp OBJECT
  ${VC_JSONCPP_DIR}/src/lib_json/json_reader.cpp
  ${VC_JSONCPP_DIR}/src/lib_json/json_value.cpp
  ${VC_JSONCPP_DIR}/src/lib_json/json_writer.cpp)
target_include_directories(vc_jsoncpp PRIVATE ${VC_JSONCPP_INCLUDE} ${VC_JSONCPP_DIR}/src/lib_json)
target_compile_definitions(vc_jsoncpp PRIVATE JSON_DLL_BUILD)
target_compile_options(vc_jsoncpp PRIVATE -w)

add_library(vc_minizip OBJECT
  ${VC_MINIZIP_INCLUDE}/ioapi.c
  ${VC_MINIZIP_INCLUDE}/iowin32.c
  ${VC_MINIZIP_INCLUDE}/unzip.c
  ${VC_MINIZIP_INCLUDE}/zip.c)
target_compile_definitions(vc_minizip PRIVATE UNICODE _UNICODE NOCRYPT NOUNCRYPT)
target_compile_options(vc_minizip PRIVATE -w)

# GoogleTest, built with the same toolchain.
set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
