# JUCE 7.0.5 makes a String from bytes that are not valid UTF-8 unsafely (see the patch's own
# description). The patch in juce-patches/ mends juce_String.cpp; it is applied here to a copy of
# the juce_core module inside the build folder, never to the installed sources, and only that
# copy's unity source (juce_core.cpp) is compiled in place of the installed one: every other module
# still comes from the system. Every target that compiles JUCE's core (the JUCE library of the
# project and the plug-in host of tests/host) gets the patched copy through juce_core's sources.
#
# The patch was made for JUCE 7.0.5's juce_String.cpp exactly: another version, or a file that
# differs, stops the configuration instead of building an unpatched or half-patched core.

set(VELMO_JUCE_PATCH_VERSION 7.0.5)
# SHA-256 of juce_core/text/juce_String.cpp as JUCE 7.0.5 ships it (Debian's juce-modules-source 7.0.5+ds-1).
set(VELMO_JUCE_STRING_SOURCE_SHA256 2868945485f83490ceb099b9cb2c23233719bbe7c5ee3de22aea8a4bd558aac1)
set(VELMO_JUCE_UTF8_PATCH "${CMAKE_CURRENT_LIST_DIR}/juce-patches/juce-7.0.5-utf8-strings.patch")

function(velmo_patch_juce_core)
    if(NOT JUCE_VERSION VERSION_EQUAL VELMO_JUCE_PATCH_VERSION)
        message(FATAL_ERROR "JUCE ${JUCE_VERSION} found, but the patch of JUCE's strings "
                            "(${VELMO_JUCE_UTF8_PATCH}) is for JUCE ${VELMO_JUCE_PATCH_VERSION} only.")
    endif()
    get_target_property(core juce::juce_core ALIASED_TARGET)
    if(NOT core)
        set(core juce::juce_core)
    endif()
    get_target_property(modules ${core} INTERFACE_JUCE_MODULE_PATH)
    set(original "${modules}/juce_core/text/juce_String.cpp")
    file(SHA256 "${original}" hash)
    if(NOT hash STREQUAL VELMO_JUCE_STRING_SOURCE_SHA256)
        message(FATAL_ERROR "${original} is not the file of JUCE ${VELMO_JUCE_PATCH_VERSION} that "
                            "${VELMO_JUCE_UTF8_PATCH} was made for (SHA-256 ${hash}, expected "
                            "${VELMO_JUCE_STRING_SOURCE_SHA256}).")
    endif()
    find_program(VELMO_PATCH_PROGRAM patch)
    if(NOT VELMO_PATCH_PROGRAM)
        message(FATAL_ERROR "The program patch is missing: run tools/install-dependencies.sh.")
    endif()

    set(copy "${CMAKE_BINARY_DIR}/juce-${VELMO_JUCE_PATCH_VERSION}-patched")
    set(staged "${copy}/juce_String.cpp.patched")
    file(MAKE_DIRECTORY "${copy}")
    # Every hunk must apply exactly where it was made: patch names a hunk only when it failed or
    # applied elsewhere (at an offset), and no fuzz is allowed.
    execute_process(
        COMMAND "${VELMO_PATCH_PROGRAM}" --batch --forward --fuzz=0 --no-backup-if-mismatch
                --reject-file=- "--output=${staged}" "${original}" "${VELMO_JUCE_UTF8_PATCH}"
        RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
    if(NOT result EQUAL 0 OR output MATCHES "Hunk #")
        message(FATAL_ERROR "${VELMO_JUCE_UTF8_PATCH} does not apply exactly to ${original}:\n${output}")
    endif()

    # The copy is refreshed from the system's files, and the patched file written only when its
    # text changes, so that a new configuration does not recompile the core.
    file(COPY "${modules}/juce_core" DESTINATION "${copy}" PATTERN "juce_String.cpp" EXCLUDE)
    file(COPY_FILE "${staged}" "${copy}/juce_core/text/juce_String.cpp" ONLY_IF_DIFFERENT)
    set_property(DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
                 "${original}" "${VELMO_JUCE_UTF8_PATCH}")

    set(installedCore "${modules}/juce_core/juce_core.cpp")
    set(patchedCore "${copy}/juce_core/juce_core.cpp")
    get_target_property(sources ${core} INTERFACE_SOURCES)
    list(FIND sources "${installedCore}" index)
    if(index EQUAL -1)
        message(FATAL_ERROR "JUCE's juce_core target does not compile ${installedCore}: the patched copy cannot replace it.")
    endif()
    list(REMOVE_AT sources ${index})
    list(INSERT sources ${index} "${patchedCore}")
    set_property(TARGET ${core} PROPERTY INTERFACE_SOURCES "${sources}")
    set(VELMO_PATCHED_JUCE_CORE_SOURCE "${patchedCore}" PARENT_SCOPE)
    message(STATUS "JUCE's core compiled from ${patchedCore} (${VELMO_JUCE_UTF8_PATCH} applied)")
endfunction()
