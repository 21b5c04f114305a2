target_link_libraries(bench-asyncapi PRIVATE ws2_32)
