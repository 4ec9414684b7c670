# Helpers shared by the project's own targets: warnings, sanitizers and globbed source lists,
# so that adding a source file to a folder needs no CMake edit.

function(velmo_project_flags target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-unused-parameter)
    if(VELMO_SANITIZE)
        target_compile_options(${target} PRIVATE -fsanitize=${VELMO_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
        target_link_options(${target} PUBLIC -fsanitize=${VELMO_SANITIZE})
        if(VELMO_SANITIZE MATCHES "fuzzer")
            # The fuzzers' coverage leaves out the signal-processing loops (see the list).
            target_compile_options(${target} PRIVATE
                -fsanitize-coverage-ignorelist=${PROJECT_SOURCE_DIR}/tests/fuzz/coverage-ignorelist.txt)
        endif()
    endif()
endfunction()

# A static library made of every .cpp file in the calling folder and in the sub-folders named after
# the target (not recursing further).
function(velmo_folder_library target)
    set(sources "")
    set(headers "")
    foreach(folder "." ${ARGN})
        file(GLOB folder_sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.cpp")
        file(GLOB folder_headers CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.h")
        list(APPEND sources ${folder_sources})
        list(APPEND headers ${folder_headers})
    endforeach()
    if(NOT sources)
        # Written only when missing or different: a rewritten file would rebuild the library on
        # every configure.
        set(stub "${CMAKE_CURRENT_BINARY_DIR}/${target}_empty.cpp")
        file(CONFIGURE OUTPUT "${stub}" CONTENT "// no sources yet\n")
        set(sources "${stub}")
    endif()
    add_library(${target} STATIC ${sources} ${headers})
    target_include_directories(${target} PUBLIC "${PROJECT_SOURCE_DIR}")
    velmo_project_flags(${target})
endfunction()

# One GoogleTest executable made of every .cpp file in a tests sub-folder and the folders below it.
function(velmo_test_folder target folder)
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.cpp")
    if(NOT sources)
        return()
    endif()
    add_executable(${target} ${sources})
    target_link_libraries(${target} PRIVATE ${ARGN} GTest::gtest GTest::gtest_main)
    target_include_directories(${target} PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}")
    target_compile_definitions(${target} PRIVATE VELMO_TEST_BINARY_DIR="${CMAKE_CURRENT_BINARY_DIR}"
                                                 VELMO_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
    velmo_project_flags(${target})
    # Tests run with a home folder of their own, so nothing is written into the user's.
    set(test_home "${CMAKE_CURRENT_BINARY_DIR}/test-home")
    file(MAKE_DIRECTORY "${test_home}")
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 120
        PROPERTIES TIMEOUT 600 ENVIRONMENT "HOME=${test_home};XDG_CACHE_HOME=${test_home}/.cache;XDG_CONFIG_HOME=${test_home}/.config")
endfunction()
