# Read by CTest after the discovered GoogleTest cases (TEST_INCLUDE_FILES), so it can reach one
# case by name; tarvik_core_tests_TESTS lists the cases once the binary is built. Outside an ASan
# build the variable set here is read by nobody.
set(flat_memory_test "ServerTest.LargeUploadsAreDrainedWithFlatMemory")
list(FIND tarvik_core_tests_TESTS "${flat_memory_test}" flat_memory_at)
if(NOT flat_memory_at EQUAL -1)
    set_tests_properties(${flat_memory_test} PROPERTIES
        ENVIRONMENT_MODIFICATION "ASAN_OPTIONS=string_append::quarantine_size_mb=4")
endif()
