# Tables generated at build time from Debian's data packages (installed by
# cmake/setup-deps.sh); the generators live in cmake/generators/, their output
# only in the build folder.
find_program(VC_PYTHON3 python3 PATHS /usr/bin NO_DEFAULT_PATH)
if(NOT VC_PYTHON3)
  find_program(VC_PYTHON3 python3 REQUIRED)
endif()
set(VC_GENERATED_PRIVATE ${CMAKE_BINARY_DIR}/generated/private)
set(VC_UNIHAN_READINGS /usr/share/unicode/Unihan_Readings.txt.bz2 CACHE FILEPATH "Unihan readings (unicode-data)")

add_custom_command(OUTPUT ${VC_GENERATED_PRIVATE}/pinyinindex.inc
  COMMAND ${CMAKE_COMMAND} -E make_directory ${VC_GENERATED_PRIVATE}
  COMMAND ${VC_PYTHON3} ${CMAKE_SOURCE_DIR}/cmake/generators/pinyinindex.py ${VC_UNIHAN_READINGS}
          ${CMAKE_SOURCE_DIR}/text/pinyin.cpp ${VC_GENERATED_PRIVATE}/pinyinindex.inc
  DEPENDS ${CMAKE_SOURCE_DIR}/cmake/generators/pinyinindex.py ${CMAKE_SOURCE_DIR}/text/pinyin.cpp ${VC_UNIHAN_READINGS}
  COMMENT "Generating the GBK pinyin index from Unihan")
target_sources(VorelloCommon PRIVATE ${VC_GENERATED_PRIVATE}/pinyinindex.inc)
