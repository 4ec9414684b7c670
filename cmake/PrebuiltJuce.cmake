# Links an already built libvelmo_juce.a as the velmo_juce target, so that sanitizer and fuzzing
# builds reuse the JUCE library of a normal build instead of compiling JUCE again.
#
# The include directories and definitions come from a target that names the same JUCE modules and
# definitions as the real library but is never built; the system libraries are gathered from the
# modules' own link lists (pkg-config targets and plain library names), leaving out the modules
# themselves, whose sources would otherwise be compiled into every consumer.

function(_velmo_collect_juce_link_items item visitedVar itemsVar)
    set(visited ${${visitedVar}})
    set(items ${${itemsVar}})
    if(item IN_LIST visited)
        return()
    endif()
    list(APPEND visited "${item}")
    set(module "")
    if(TARGET "${item}")
        set(module "${item}")
    elseif(TARGET "juce::${item}")
        set(module "juce::${item}")
    endif()
    if(module)
        get_target_property(modulePath ${module} INTERFACE_JUCE_MODULE_PATH)
    endif()
    if(module AND modulePath)
        get_target_property(links ${module} INTERFACE_LINK_LIBRARIES)
        if(links)
            foreach(link IN LISTS links)
                _velmo_collect_juce_link_items("${link}" visited items)
            endforeach()
        endif()
    else()
        list(APPEND items "${item}")
    endif()
    set(${visitedVar} ${visited} PARENT_SCOPE)
    set(${itemsVar} ${items} PARENT_SCOPE)
endfunction()

function(velmo_import_prebuilt_juce library)
    if(NOT EXISTS "${library}")
        message(FATAL_ERROR "VELMO_PREBUILT_JUCE: ${library} does not exist; build the normal tree first.")
    endif()

    add_library(velmo_juce_settings STATIC EXCLUDE_FROM_ALL)
    target_link_libraries(velmo_juce_settings PRIVATE ${VELMO_JUCE_MODULES})
    target_compile_definitions(velmo_juce_settings PRIVATE ${VELMO_JUCE_DEFINITIONS})

    set(visited "")
    set(systemLibraries "")
    foreach(module IN LISTS VELMO_JUCE_MODULES)
        _velmo_collect_juce_link_items("${module}" visited systemLibraries)
    endforeach()

    add_library(velmo_juce STATIC IMPORTED GLOBAL)
    set_target_properties(velmo_juce PROPERTIES
        IMPORTED_LOCATION "${library}"
        INTERFACE_INCLUDE_DIRECTORIES "$<TARGET_PROPERTY:velmo_juce_settings,INCLUDE_DIRECTORIES>"
        INTERFACE_COMPILE_DEFINITIONS "$<TARGET_PROPERTY:velmo_juce_settings,COMPILE_DEFINITIONS>")
    target_link_libraries(velmo_juce INTERFACE
        juce::juce_recommended_config_flags PkgConfig::JUCE_SYSLIBS PkgConfig::FLAC Threads::Threads
        ${systemLibraries})
    message(STATUS "Linking the prebuilt JUCE library ${library} (with: ${systemLibraries})")
endfunction()
