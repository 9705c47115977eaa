# SPDX-License-Identifier: AGPL-3.0-or-later
# Run by CPack on each package's files once the install rules have put them in place, before it
# packs them: what Debian's packaging tools do to a package's files, done here for both packages.
#   - manual pages compressed, as man and lintian expect;
#   - symbols and notes stripped from the binaries (what hosts load is unchanged);
#   - folders 755, and nothing inside a plug-in bundle executable (a module is not a program);
#   - for the .deb, the dependencies: dpkg-shlibdeps on the binaries, and the libraries they open
#     themselves (packaging/deb-depends).
set(root "${CPACK_TEMPORARY_DIRECTORY}")

file(GLOB_RECURSE manual_pages LIST_DIRECTORIES false "${root}/*.1")
foreach(page IN LISTS manual_pages)
    if(page MATCHES "/man/man1/[^/]+\\.1$")
        execute_process(COMMAND gzip -9nf "${page}" COMMAND_ERROR_IS_FATAL ANY)
    endif()
endforeach()

file(GLOB_RECURSE files LIST_DIRECTORIES false "${root}/*")
list(SORT files)
set(binaries)
foreach(file IN LISTS files)
    if(IS_SYMLINK "${file}")
        continue()
    endif()
    file(READ "${file}" magic LIMIT 4 HEX)
    if(magic STREQUAL "7f454c46")
        list(APPEND binaries "${file}")
        if(file MATCHES "\\.so$")
            set(strip_options --strip-unneeded)
        else()
            set(strip_options)
        endif()
        execute_process(COMMAND "${CPACK_OVESKA_STRIP}" --remove-section=.comment --remove-section=.note
                                ${strip_options} "${file}"
                        COMMAND_ERROR_IS_FATAL ANY)
    endif()
    if(file MATCHES "\\.(vst3|lv2)/")
        file(CHMOD "${file}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
    endif()
endforeach()
file(GLOB_RECURSE folders LIST_DIRECTORIES true "${root}/*")
foreach(folder IN LISTS folders)
    if(IS_DIRECTORY "${folder}" AND NOT IS_SYMLINK "${folder}")
        file(CHMOD "${folder}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                           WORLD_READ WORLD_EXECUTE)
    endif()
endforeach()

if(CPACK_GENERATOR STREQUAL "DEB")
    execute_process(COMMAND "${CPACK_OVESKA_DEPENDS_SCRIPT}" "${CPACK_DEBIAN_PACKAGE_ARCHITECTURE}" ${binaries}
                    OUTPUT_VARIABLE fields COMMAND_ERROR_IS_FATAL ANY)
    string(REGEX MATCH "Depends: ([^\n]*)" _ "${fields}")
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "${CMAKE_MATCH_1}")
    string(REGEX MATCH "Recommends: ([^\n]*)" _ "${fields}")
    set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "${CMAKE_MATCH_1}")
    message(STATUS "Depends: ${CPACK_DEBIAN_PACKAGE_DEPENDS}")
    message(STATUS "Recommends: ${CPACK_DEBIAN_PACKAGE_RECOMMENDS}")
endif()
