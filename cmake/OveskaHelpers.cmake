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
        JUCE_WEB_BROWSER=0
        JUCE_USE_CURL=0
        JUCE_STANDALONE_APPLICATION=1
        JUCE_DISPLAY_SPLASH_SCREEN=0
        JUCE_REPORT_APP_USAGE=0
        # Debug builds would print the framework's version to stderr at every start: the tools'
        # output is their own (oveska-render --version prints only its own version).
        JUCE_DISABLE_JUCE_VERSION_PRINTING=1)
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
