# Read by ctest before it runs: one ctest test per gtest suite of the test
# program, so the cases of a suite share one process as gtest runs them and
# a window test pays for loading the GL driver once. A suite named in
# ZEM_TESTS_ONE_BY_ONE (long ones) gives one ctest test per case instead.
#
# Set by the including file: ZEM_TEST_EXE, ZEM_TEST_DIR, ZEM_TEST_TIMEOUT,
# ZEM_TESTS_ONE_BY_ONE.

if(NOT EXISTS "${ZEM_TEST_EXE}")
    add_test([=[zem_tests_missing]=] "${CMAKE_COMMAND}" -E echo "not built: ${ZEM_TEST_EXE}")
    set_tests_properties([=[zem_tests_missing]=] PROPERTIES WILL_FAIL TRUE)
    return()
endif()

execute_process(COMMAND "${ZEM_TEST_EXE}" --gtest_list_tests
    WORKING_DIRECTORY "${ZEM_TEST_DIR}"
    OUTPUT_VARIABLE zem_listing ERROR_VARIABLE zem_listing_err
    RESULT_VARIABLE zem_listing_rc TIMEOUT 120)
if(NOT zem_listing_rc EQUAL 0)
    add_test([=[zem_tests_listing]=] "${CMAKE_COMMAND}" -E echo
        "the test program did not list its tests (${zem_listing_rc}): ${zem_listing_err}")
    set_tests_properties([=[zem_tests_listing]=] PROPERTIES WILL_FAIL TRUE)
    return()
endif()

# "Suite." lines, then "  Case" lines; either may end in "  # ..." (the
# type or value of a parameterised test).
string(REPLACE ";" "\\;" zem_listing "${zem_listing}")
string(REPLACE "\n" ";" zem_lines "${zem_listing}")
set(zem_suite "")
set(zem_alone -1)
foreach(zem_line IN LISTS zem_lines)
    string(REGEX REPLACE "  #.*$" "" zem_line "${zem_line}")
    if(zem_line MATCHES "^([^ ].*)\\.$")
        set(zem_suite "${CMAKE_MATCH_1}")
        list(FIND ZEM_TESTS_ONE_BY_ONE "${zem_suite}" zem_alone)
        if(NOT zem_alone EQUAL -1)
            continue()
        endif()
        add_test("${zem_suite}" "${ZEM_TEST_EXE}" "--gtest_filter=${zem_suite}.*")
        set_tests_properties("${zem_suite}" PROPERTIES
            WORKING_DIRECTORY "${ZEM_TEST_DIR}" TIMEOUT "${ZEM_TEST_TIMEOUT}")
    elseif(zem_line MATCHES "^  ([^ ]+)$" AND NOT zem_alone EQUAL -1)
        set(zem_name "${zem_suite}.${CMAKE_MATCH_1}")
        add_test("${zem_name}" "${ZEM_TEST_EXE}" "--gtest_filter=${zem_name}")
        set_tests_properties("${zem_name}" PROPERTIES
            WORKING_DIRECTORY "${ZEM_TEST_DIR}" TIMEOUT "${ZEM_TEST_TIMEOUT}")
    endif()
endforeach()
