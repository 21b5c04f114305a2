# Build settings that end up in generated headers rather than in the sources.
set(VC_DATA_KEY_RECORD "" CACHE STRING
  "Masked record of the data-file key: seven 32-bit words as hex, separated by spaces; empty takes cmake/keyrecord.default")
if(VC_DATA_KEY_RECORD STREQUAL "")
  file(READ ${CMAKE_CURRENT_LIST_DIR}/keyrecord.default VC_DATA_KEY_RECORD_EFFECTIVE)
  string(STRIP "${VC_DATA_KEY_RECORD_EFFECTIVE}" VC_DATA_KEY_RECORD_EFFECTIVE)
else()
  set(VC_DATA_KEY_RECORD_EFFECTIVE ${VC_DATA_KEY_RECORD})
endif()
string(REGEX MATCHALL "[0-9A-Fa-f]+" _words "${VC_DATA_KEY_RECORD_EFFECTIVE}")
list(LENGTH _words _n)
if(NOT _n EQUAL 7)
  message(FATAL_ERROR "VC_DATA_KEY_RECORD must hold seven hex words")
endif()
set(VC_DATA_KEY_RECORD_WORDS "")
foreach(w ${_words})
  string(APPEND VC_DATA_KEY_RECORD_WORDS "0x${w}u, ")
endforeach()

# The common name on the maker's code-signing certificates, matched without
# regard to case by vorello::IsFileSignedByHalvern.
set(VC_SIGNER_NAME "Halvern Technology Co., Ltd." CACHE STRING
  "Common name (OID 2.5.4.3) of the maker's code-signing certificates")
if(VC_SIGNER_NAME STREQUAL "" OR VC_SIGNER_NAME MATCHES "[\"\\\\]")
  message(FATAL_ERROR "VC_SIGNER_NAME must be a non-empty name without quotes or backslashes")
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/buildsettings.h.in ${CMAKE_BINARY_DIR}/generated/private/buildsettings.h @ONLY)
