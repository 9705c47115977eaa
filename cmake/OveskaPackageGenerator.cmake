# SPDX-License-Identifier: AGPL-3.0-or-later
# Read by CPack once for each package it makes: where the install rules' components go in it
# (the table in OveskaPackaging.cmake).
if(CPACK_GENERATOR STREQUAL "DEB")
    set(CPACK_INSTALL_CMAKE_PROJECTS ${CPACK_OVESKA_DEB_PROJECTS})
    # Each component's folder is absolute already.
    set(CPACK_PACKAGING_INSTALL_PREFIX "/")
elseif(CPACK_GENERATOR STREQUAL "TGZ")
    set(CPACK_INSTALL_CMAKE_PROJECTS ${CPACK_OVESKA_TGZ_PROJECTS})
    set(CPACK_PACKAGE_FILE_NAME "${CPACK_OVESKA_TARBALL_NAME}")
    set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
else()
    message(FATAL_ERROR "Oveska is packaged as DEB and TGZ, not ${CPACK_GENERATOR}")
endif()
