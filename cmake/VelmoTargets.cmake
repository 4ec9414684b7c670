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

# The project's programs create the plug-in's folders in the home folder as they load (the cache
# folder at least), and the virtual X display of the window tests (Xvfb) writes ~/.cache/dconf.
# Every program that the build or the tests run therefore gets a home inside the build folder, so
# that neither writes into the user's home.
set(VELMO_PRIVATE_HOME "${CMAKE_BINARY_DIR}/private-home")
set(VELMO_PRIVATE_HOME_ENVIRONMENT
    "HOME=${VELMO_PRIVATE_HOME}"
    "XDG_CONFIG_HOME=${VELMO_PRIVATE_HOME}/.config"
    "XDG_CACHE_HOME=${VELMO_PRIVATE_HOME}/.cache"
    "XDG_DATA_HOME=${VELMO_PRIVATE_HOME}/.local/share"
    "XDG_STATE_HOME=${VELMO_PRIVATE_HOME}/.local/state"
    # No display unless a test makes one of its own (the window tests' private Xvfb sets DISPLAY
    # over this): JUCE connects to :0.0 when DISPLAY is unset, which on a desktop is the user's
    # own display and elsewhere may be another program's server that can go away mid-test. This
    # name (no ":") is one no X server can answer to, so such a connection fails at once.
    "DISPLAY=velmo-no-display"
    # JUCE asks gsettings for the display scale and waits 200 ms for the answer; on a busy machine
    # gsettings answers later and then writes ~/.cache/dconf/user into a test's temporary home that
    # is already gone, leaving that folder behind. Its memory backend writes nothing.
    "GSETTINGS_BACKEND=memory")
# A command prefix that runs the command after it in that home.
set(VELMO_IN_PRIVATE_HOME "${CMAKE_COMMAND}" -E env ${VELMO_PRIVATE_HOME_ENVIRONMENT})
file(MAKE_DIRECTORY "${VELMO_PRIVATE_HOME}")

# Gives the named tests (those added with add_test) the private home, and no display.
function(velmo_tests_in_private_home)
    set_tests_properties(${ARGN} PROPERTIES ENVIRONMENT "${VELMO_PRIVATE_HOME_ENVIRONMENT}")
endfunction()

# Registers the tests of a GoogleTest executable. Listing them happens in the build and running
# them in ctest: GoogleTest's module runs the target's CROSSCOMPILING_EMULATOR in front of the
# program for both, so that prefix puts both in the private home. An optional second argument is a
# GoogleTest filter: tests outside it are not registered (tests that another ctest test runs).
function(velmo_discover_tests target)
    set(filter)
    if(ARGC GREATER 1)
        set(filter TEST_FILTER "${ARGV1}")
    endif()
    set_target_properties(${target} PROPERTIES CROSSCOMPILING_EMULATOR "${VELMO_IN_PRIVATE_HOME}")
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 120 ${filter} PROPERTIES TIMEOUT 600)
endfunction()

# One GoogleTest executable made of every .cpp file in a tests sub-folder and the folders below it,
# linked with the libraries that follow; `FILTER expr` registers only the tests that match.
function(velmo_test_folder target folder)
    cmake_parse_arguments(PARSE_ARGV 2 arg "" "FILTER" "")
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.cpp")
    if(NOT sources)
        return()
    endif()
    add_executable(${target} ${sources})
    target_link_libraries(${target} PRIVATE ${arg_UNPARSED_ARGUMENTS} GTest::gtest GTest::gtest_main)
    target_include_directories(${target} PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}")
    target_compile_definitions(${target} PRIVATE VELMO_TEST_BINARY_DIR="${CMAKE_CURRENT_BINARY_DIR}"
                                                 VELMO_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
    velmo_project_flags(${target})
    velmo_discover_tests(${target} ${arg_FILTER})
endfunction()
