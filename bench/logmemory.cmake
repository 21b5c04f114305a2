# The peak private bytes come from the process-status library.
target_link_libraries(bench-logmemory PRIVATE psapi)
