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

# The shipped tables of the simplified-to-traditional converter, beside the
# executables (bin/AssGenerator/), from OpenCC's dictionaries.
find_program(VC_OPENCC_DICT opencc_dict REQUIRED)
set(VC_OPENCC_DIR /usr/share/opencc CACHE PATH "OpenCC's dictionaries (libopencc1.1)")
set(VC_ST_DIR ${CMAKE_BINARY_DIR}/bin/AssGenerator)
set(VC_ST_TEXT ${CMAKE_BINARY_DIR}/generated/opencc)
add_custom_command(OUTPUT ${VC_ST_DIR}/Lyric_SC2TC_Char.json ${VC_ST_DIR}/Lyric_SC2TC_Word.json
  COMMAND ${CMAKE_COMMAND} -E make_directory ${VC_ST_TEXT}
  COMMAND ${VC_OPENCC_DICT} -i ${VC_OPENCC_DIR}/STCharacters.ocd2 -o ${VC_ST_TEXT}/STCharacters.txt -f ocd2 -t text
  COMMAND ${VC_OPENCC_DICT} -i ${VC_OPENCC_DIR}/STPhrases.ocd2 -o ${VC_ST_TEXT}/STPhrases.txt -f ocd2 -t text
  COMMAND ${VC_PYTHON3} ${CMAKE_SOURCE_DIR}/cmake/generators/sttables.py ${VC_ST_TEXT}/STCharacters.txt
          ${VC_ST_TEXT}/STPhrases.txt ${VC_ST_DIR}
  DEPENDS ${CMAKE_SOURCE_DIR}/cmake/generators/sttables.py ${VC_OPENCC_DIR}/STCharacters.ocd2 ${VC_OPENCC_DIR}/STPhrases.ocd2
  COMMENT "Generating the simplified-to-traditional tables from OpenCC")
add_custom_target(vc-st-tables ALL DEPENDS ${VC_ST_DIR}/Lyric_SC2TC_Char.json ${VC_ST_DIR}/Lyric_SC2TC_Word.json)
add_dependencies(VorelloCommon vc-st-tables)
install(FILES ${VC_ST_DIR}/Lyric_SC2TC_Char.json ${VC_ST_DIR}/Lyric_SC2TC_Word.json DESTINATION bin/AssGenerator)
