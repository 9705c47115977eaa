# SPDX-License-Identifier: AGPL-3.0-or-later
# What is installed where, said once. Each component is one folder: `make install` installs it
# into the folder the user chose, and each package puts it where its users look
# (cmake/OveskaPackaging.cmake):
#   component      what                                      make install      .deb
#   vst3           the VST3 bundle                           VST3_DIR          /usr/lib/vst3
#   vst3-presets   its factory presets                       VST3_DIR/presets  /usr/share/vst3/presets
#   lv2            the LV2 bundle with its presets           LV2_DIR           /usr/lib/lv2
#   bin            the app and oveska-render                 BIN_DIR           /usr/bin
#   data           icon, manual pages, the guide             DATA_DIR          /usr/share
# Only in the packages: package-doc (README, licences, changelog; beside the guide), deb (the
# .deb's desktop entry) and tarball (install.sh and its helpers, beside the files).
# What names the folders the user chose (the app's desktop entry, oveska-render's note of its
# VST3) is written by `make install` after these rules, and by install.sh.

# The two bundles go in whole, each swapped for the old one in one step (OveskaSwapIn.cmake).
function(oveska_install_bundle bundle component)
    install(CODE "include(\"${PROJECT_SOURCE_DIR}/cmake/OveskaSwapIn.cmake\")
                  oveska_swap_in(\"${bundle}\" \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}\")"
            COMPONENT ${component})
endfunction()

oveska_install_bundle("$<TARGET_GENEX_EVAL:Oveska_VST3,$<TARGET_PROPERTY:Oveska_VST3,JUCE_PLUGIN_ARTEFACT_FILE>>" vst3)
# One file at a time: the folder also holds the presets users save from their hosts. VST3 hosts,
# and the app, look for them under the plug-in's company and product names.
get_target_property(OVESKA_COMPANY_NAME Oveska JUCE_COMPANY_NAME)
get_target_property(OVESKA_PRODUCT_NAME Oveska JUCE_PRODUCT_NAME)
install(DIRECTORY "${OVESKA_VST3_PRESETS_DIR}/" DESTINATION "${OVESKA_COMPANY_NAME}/${OVESKA_PRODUCT_NAME}"
        COMPONENT vst3-presets FILES_MATCHING PATTERN "*.vstpreset")
oveska_install_bundle("$<TARGET_FILE_DIR:Oveska_LV2>" lv2)
install(TARGETS Oveska_Standalone oveska-render RUNTIME DESTINATION . COMPONENT bin)
install(FILES "${OVESKA_APP_ICON}" DESTINATION icons/hicolor/256x256/apps RENAME oveska.png COMPONENT data)
install(FILES resources/oveska.1 "${OVESKA_RENDER_MAN_PAGE}" DESTINATION man/man1 COMPONENT data)

# The user guide as HTML, with the pictures it shows, each where the guide's links expect it.
find_program(OVESKA_MARKDOWN markdown_py REQUIRED)
set(OVESKA_GUIDE_HTML "${CMAKE_BINARY_DIR}/doc/guide.html")
add_custom_command(OUTPUT "${OVESKA_GUIDE_HTML}"
    COMMAND "${CMAKE_COMMAND}" "-DMARKDOWN=${OVESKA_MARKDOWN}" "-DGUIDE=${PROJECT_SOURCE_DIR}/docs/guide.md"
            "-DOUTPUT=${OVESKA_GUIDE_HTML}" -P "${PROJECT_SOURCE_DIR}/cmake/OveskaGuideHtml.cmake"
    DEPENDS docs/guide.md cmake/OveskaGuideHtml.cmake
    COMMENT "Writing the user guide as HTML"
    VERBATIM)
add_custom_target(oveska_guide_html ALL DEPENDS "${OVESKA_GUIDE_HTML}")
install(FILES "${OVESKA_GUIDE_HTML}" DESTINATION doc/oveska COMPONENT data)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS docs/guide.md)
file(READ docs/guide.md guide)
string(REGEX MATCHALL "!\\[[^]]*\\]\\([^):]+\\)" pictures "${guide}")
foreach(picture IN LISTS pictures)
    string(REGEX REPLACE ".*\\(([^)]+)\\)$" "\\1" picture "${picture}")
    get_filename_component(folder "${picture}" DIRECTORY)
    install(FILES "docs/${picture}" DESTINATION "doc/oveska/${folder}" COMPONENT data)
endforeach()

# The .deb's changelog, in Debian's form, from CHANGELOG.md.
set(OVESKA_DEB_CHANGELOG "${CMAKE_BINARY_DIR}/packaging/changelog.gz")
add_custom_command(OUTPUT "${OVESKA_DEB_CHANGELOG}"
    COMMAND "${CMAKE_COMMAND}" "-DCHANGELOG=${PROJECT_SOURCE_DIR}/CHANGELOG.md" "-DVERSION=${PROJECT_VERSION}"
            "-DOUTPUT=${OVESKA_DEB_CHANGELOG}" -P "${PROJECT_SOURCE_DIR}/cmake/OveskaDebChangelog.cmake"
    DEPENDS CHANGELOG.md cmake/OveskaDebChangelog.cmake
    COMMENT "Writing the package's changelog from CHANGELOG.md"
    VERBATIM)
install(FILES README.md THIRD_PARTY.md packaging/copyright "${OVESKA_DEB_CHANGELOG}" DESTINATION doc/oveska
        COMPONENT package-doc)
install(DIRECTORY LICENSES/ DESTINATION doc/oveska/LICENSES COMPONENT package-doc)

# The .deb names the app where it puts it; make install and install.sh write their own.
set(OVESKA_DEB_DESKTOP_ENTRY "${CMAKE_BINARY_DIR}/packaging/oveska.desktop")
add_custom_command(OUTPUT "${OVESKA_DEB_DESKTOP_ENTRY}"
    COMMAND "${PROJECT_SOURCE_DIR}/scripts/desktop-entry" /usr/bin "${OVESKA_DEB_DESKTOP_ENTRY}"
    DEPENDS scripts/desktop-entry resources/oveska.desktop.in
    VERBATIM)
install(FILES "${OVESKA_DEB_DESKTOP_ENTRY}" DESTINATION applications COMPONENT deb)

install(PROGRAMS packaging/install.sh DESTINATION . COMPONENT tarball)
install(FILES README.md DESTINATION . COMPONENT tarball)
install(PROGRAMS packaging/install-copy scripts/desktop-entry DESTINATION helpers COMPONENT tarball)
install(FILES resources/oveska.desktop.in DESTINATION helpers COMPONENT tarball)

# Everything the rules above install, built, and oveska-inspect, which checks the installed copies:
# what `make install` and `make package` build first. The build list of scripts/setup must
# suffice for it (tests/setup).
add_custom_target(oveska_install_build DEPENDS "${OVESKA_DEB_CHANGELOG}" "${OVESKA_DEB_DESKTOP_ENTRY}")
add_dependencies(oveska_install_build Oveska_VST3 oveska_vst3_presets Oveska_LV2 Oveska_Standalone oveska-render
                 oveska_app_icon oveska_render_man oveska_guide_html oveska-inspect)
