# SPDX-License-Identifier: AGPL-3.0-or-later
# Warnings are errors in our own files only; the framework's warnings are not ours to fix.
function(oveska_strict_warnings)
    set_source_files_properties(${ARGN} PROPERTIES COMPILE_OPTIONS "-Werror")
endfunction()

# Links a target against the plug-in's shared code (our classes plus the JUCE modules compiled
# once for the plug-in), with the headers and definitions that code was built with.
function(oveska_link_shared_code target)
    target_link_libraries(${target} PRIVATE Oveska)
    target_include_directories(${target} PRIVATE $<TARGET_PROPERTY:Oveska,INCLUDE_DIRECTORIES>)
    target_compile_definitions(${target} PRIVATE $<TARGET_PROPERTY:Oveska,COMPILE_DEFINITIONS>)
endfunction()

# The framework's settings that the plug-in and the hosts share, compiled into the modules below.
set(OVESKA_JUCE_SETTINGS
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=0
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_REPORT_APP_USAGE=0
    # Debug builds would print the framework's version to stderr at every start: the tools'
    # output is their own (oveska-render --version prints only its own version).
    JUCE_DISABLE_JUCE_VERSION_PRINTING=1)

# The framework modules below the audio processors (text, events, graphics, windows, audio
# buffers), compiled once for the plug-in and the hosts alike instead of once for each: the bulk
# of every build's time. On Linux nothing in them reads the plug-in's own definitions; on other
# systems they do (Windows builds plug-in windows differently), so there each keeps its own copy.
# The plug-in's module exports none of their symbols: hidden, as the plug-in's own code.
set(OVESKA_JUCE_BASE_MODULES
    juce_core juce_events juce_data_structures juce_graphics juce_gui_basics juce_gui_extra juce_audio_basics)
function(oveska_add_juce_base)
    if(NOT CMAKE_SYSTEM_NAME STREQUAL "Linux" OR TARGET oveska_juce_base)
        return()
    endif()
    add_library(oveska_juce_base STATIC)
    foreach(module IN LISTS OVESKA_JUCE_BASE_MODULES)
        get_target_property(sources ${module} INTERFACE_SOURCES)
        target_sources(oveska_juce_base PRIVATE ${sources})
        # Whoever links the module now gets its headers and definitions, and its code from here.
        set_property(TARGET ${module} PROPERTY INTERFACE_SOURCES "")
    endforeach()
    # The image codecs are the system's (Debian's JUCE), linked after the modules that use them.
    target_link_libraries(oveska_juce_base
        PRIVATE juce::juce_gui_extra juce::juce_audio_basics juce::juce_recommended_config_flags
        PUBLIC juce::pkgconfig_JUCE_IMG_LINUX_DEPS)
    target_compile_definitions(oveska_juce_base PRIVATE ${OVESKA_JUCE_SETTINGS})
    set_target_properties(oveska_juce_base PROPERTIES
        C_VISIBILITY_PRESET hidden CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
endfunction()

# Links `target`, which links JUCE modules, with the shared base modules where they are built.
function(oveska_link_juce_base target)
    if(TARGET oveska_juce_base)
        target_link_libraries(${target} PUBLIC oveska_juce_base)
    endif()
endfunction()

# JUCE compiled once as a host: VST3 hosting, audio files, images and windows. The test hosts and
# the command-line tools load the built .vst3 through it, exactly as a DAW would.
function(oveska_add_host_library)
    if(TARGET oveska_juce_host)
        return()
    endif()
    find_package(PkgConfig REQUIRED)
    pkg_check_modules(OVESKA_SYSTEM_CODECS REQUIRED IMPORTED_TARGET flac libpng libjpeg)

    add_library(oveska_juce_host STATIC)
    target_link_libraries(oveska_juce_host
        PRIVATE
            juce::juce_audio_processors
            juce::juce_audio_formats
            juce::juce_recommended_config_flags
        PUBLIC
            PkgConfig::OVESKA_SYSTEM_CODECS)
    target_compile_definitions(oveska_juce_host PUBLIC
        JUCE_PLUGINHOST_VST3=1
        JUCE_PLUGINHOST_LADSPA=0
        JUCE_PLUGINHOST_LV2=0
        JUCE_USE_FLAC=1
        JUCE_USE_OGGVORBIS=0
        JUCE_USE_MP3AUDIOFORMAT=0
        JUCE_STANDALONE_APPLICATION=1
        ${OVESKA_JUCE_SETTINGS})
    oveska_link_juce_base(oveska_juce_host)
    # Consumers get the module headers and definitions without compiling the modules again.
    target_include_directories(oveska_juce_host INTERFACE
        $<TARGET_PROPERTY:oveska_juce_host,INCLUDE_DIRECTORIES>)
    target_compile_definitions(oveska_juce_host INTERFACE
        $<TARGET_PROPERTY:oveska_juce_host,COMPILE_DEFINITIONS>)
endfunction()

# Copies SOURCE into the build tree as NAME (the name its binary resource is known by) and
# appends the copy to the list variable LIST_VAR. Sources missing at configure time stop the
# configure with a hint, since they come from a setup step rather than from the repository.
function(oveska_stage_resource list_var source name)
    if(NOT EXISTS "${source}")
        message(FATAL_ERROR "Missing '${source}': run scripts/setup (it installs the npm packages)")
    endif()
    set(staged "${CMAKE_BINARY_DIR}/resources/${name}")
    add_custom_command(OUTPUT "${staged}"
        COMMAND "${CMAKE_COMMAND}" -E copy "${source}" "${staged}"
        DEPENDS "${source}"
        COMMENT "Staging resource ${name}"
        VERBATIM)
    set(${list_var} ${${list_var}} "${staged}" PARENT_SCOPE)
endfunction()
