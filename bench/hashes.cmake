# The buffer cipher is internal to the library: its benchmark compiles it in.
target_sources(bench-hashes PRIVATE ${CMAKE_SOURCE_DIR}/text/teacipher.cpp)
