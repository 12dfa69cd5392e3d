# cmake -DCTEST=<ctest> -DBUILD_DIR=<build> -P CheckTestNames.cmake
# Lists the tests of the build and fails when a name carries a printed object's raw bytes or, for a row of a
# test table, only its index: either way a person cannot tell from the name which case it is, and the
# bytes change from build to build.
if(NOT CTEST OR NOT BUILD_DIR)
    message(FATAL_ERROR "usage: cmake -DCTEST=<ctest> -DBUILD_DIR=<build dir> -P CheckTestNames.cmake")
endif()

execute_process(COMMAND "${CTEST}" --test-dir "${BUILD_DIR}" -N
                RESULT_VARIABLE result OUTPUT_VARIABLE listing ERROR_VARIABLE errors)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "ctest -N failed (${result}): ${errors}")
endif()

string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")

set(names "")
set(unreadable "")
foreach(line IN LISTS lines)
    if(line MATCHES "^ *Test +#[0-9]+: (.*)$")
        set(name "${CMAKE_MATCH_1}")
        list(APPEND names "${name}")
        if(name MATCHES "byte object" OR name MATCHES "/[0-9]+$")
            list(APPEND unreadable "${name}")
        endif()
    endif()
endforeach()

if(NOT names)
    message(FATAL_ERROR "ctest -N listed no tests in ${BUILD_DIR}:\n${listing}")
endif()

if(unreadable)
    list(JOIN unreadable "\n  " shown)
    message(FATAL_ERROR "Test names that do not say which case they run:\n  ${shown}")
endif()
message(STATUS "Every test name reads as text")
