# SPDX-License-Identifier: AGPL-3.0-or-later
# The two packages, made by CPack from the install rules (OveskaInstall.cmake) for the target the
# build is for; `make package` runs it:
#   oveska_<version>_<arch>.deb               for dpkg and apt, files under /usr
#   oveska-<version>-linux-<machine>.tar.gz   the same files with an install.sh for ~
# Another architecture is another build (a cross preset), not another set of rules: the names and
# the dependencies follow CMAKE_SYSTEM_PROCESSOR.

# Debian's name for each machine the packages are made for.
set(OVESKA_MACHINE "${CMAKE_SYSTEM_PROCESSOR}")
if(OVESKA_MACHINE STREQUAL "x86_64")
    set(OVESKA_DEB_ARCH amd64)
elseif(OVESKA_MACHINE STREQUAL "aarch64")
    set(OVESKA_DEB_ARCH arm64)
else()
    message(STATUS "No packages for ${OVESKA_MACHINE}: make package knows x86_64 and aarch64")
    return()
endif()

# Where each component goes in each package: component, then its folder in the .deb, then in the
# tarball (beside install.sh, whose files/ mirror make install's four folders).
set(OVESKA_PACKAGE_FOLDERS
    "vst3         /usr/lib/vst3            /files/vst3"
    "vst3-presets /usr/share/vst3/presets  /files/vst3/presets"
    "lv2          /usr/lib/lv2             /files/lv2"
    "bin          /usr/bin                 /files/bin"
    "data         /usr/share               /files/share"
    "package-doc  /usr/share               /files/share"
    "deb          /usr/share               -"
    "tarball      -                        /")
set(CPACK_OVESKA_DEB_PROJECTS)
set(CPACK_OVESKA_TGZ_PROJECTS)
foreach(row IN LISTS OVESKA_PACKAGE_FOLDERS)
    string(REGEX MATCHALL "[^ ]+" row "${row}")
    list(GET row 0 component)
    list(GET row 1 deb_folder)
    list(GET row 2 tgz_folder)
    if(NOT deb_folder STREQUAL "-")
        list(APPEND CPACK_OVESKA_DEB_PROJECTS "${CMAKE_BINARY_DIR}" "${PROJECT_NAME}" "${component}" "${deb_folder}")
    endif()
    if(NOT tgz_folder STREQUAL "-")
        list(APPEND CPACK_OVESKA_TGZ_PROJECTS "${CMAKE_BINARY_DIR}" "${PROJECT_NAME}" "${component}" "${tgz_folder}")
    endif()
endforeach()

# A component the table does not place would be installed by no package. (JUCE's own rules, for
# its tools and CMake files, are "Unspecified": nothing of ours installs them.)
get_cmake_property(oveska_components COMPONENTS)
list(REMOVE_ITEM oveska_components Unspecified)
foreach(component IN LISTS oveska_components)
    if(NOT OVESKA_PACKAGE_FOLDERS MATCHES "(^|;)${component} ")
        message(FATAL_ERROR "The install component '${component}' has no place in the packages: add it to "
                            "OVESKA_PACKAGE_FOLDERS in ${CMAKE_CURRENT_LIST_FILE}")
    endif()
endforeach()

# The control fields we write ourselves, from packaging/control; the rest CPack fills in.
file(STRINGS packaging/control control_lines ENCODING UTF-8)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS packaging/control)
set(field "")
foreach(line IN LISTS control_lines)
    if(line MATCHES "^#")
        continue()
    elseif(line MATCHES "^([A-Za-z-]+): *(.*)$")
        set(field "${CMAKE_MATCH_1}")
        set(control_${field} "${CMAKE_MATCH_2}")
    elseif(field STREQUAL "Description" AND line MATCHES "^ (.*)$")
        # CPack indents each further line itself, and writes an empty one as " .".
        set(text "${CMAKE_MATCH_1}")
        if(text STREQUAL ".")
            set(text "")
        endif()
        string(APPEND control_Description "\n${text}")
    endif()
endforeach()
foreach(field Maintainer Section Priority Homepage Description)
    if(NOT DEFINED control_${field})
        message(FATAL_ERROR "packaging/control has no ${field} field")
    endif()
endforeach()

# CPack writes these values into its configuration file unescaped, inside double quotes.
foreach(field Maintainer Section Priority Homepage Description)
    string(REPLACE "\\" "\\\\" control_${field} "${control_${field}}")
    string(REPLACE "\"" "\\\"" control_${field} "${control_${field}}")
    string(REPLACE "$" "\\$" control_${field} "${control_${field}}")
endforeach()

set(CPACK_PACKAGE_NAME oveska)
set(CPACK_PACKAGE_VENDOR QuentaLabs)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_CONTACT "${control_Maintainer}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${control_Maintainer}")
set(CPACK_DEBIAN_PACKAGE_SECTION "${control_Section}")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "${control_Priority}")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${control_Homepage}")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "${control_Description}")
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE "${OVESKA_DEB_ARCH}")
set(CPACK_DEBIAN_FILE_NAME "oveska_${PROJECT_VERSION}_${OVESKA_DEB_ARCH}.deb")
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
# dpkg-shlibdeps runs on the stripped binaries in the staging step below, beside what the
# binaries open themselves.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
set(CPACK_OVESKA_TARBALL_NAME "oveska-${PROJECT_VERSION}-linux-${OVESKA_MACHINE}")
# The target's strip: the build machine's own knows only its own binaries.
set(CPACK_OVESKA_STRIP "${CMAKE_STRIP}")
set(CPACK_OVESKA_DEPENDS_SCRIPT "${PROJECT_SOURCE_DIR}/packaging/deb-depends")

set(CPACK_GENERATOR DEB TGZ)
set(CPACK_OUTPUT_FILE_PREFIX "${PROJECT_SOURCE_DIR}/dist")
set(CPACK_PACKAGE_DIRECTORY "${CMAKE_BINARY_DIR}/package")
set(CPACK_PROJECT_CONFIG_FILE "${PROJECT_SOURCE_DIR}/cmake/OveskaPackageGenerator.cmake")
set(CPACK_PRE_BUILD_SCRIPTS "${PROJECT_SOURCE_DIR}/cmake/OveskaPackageStaging.cmake")
set(CPACK_STRIP_FILES OFF)
include(CPack)
