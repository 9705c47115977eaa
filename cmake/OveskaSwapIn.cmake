# SPDX-License-Identifier: AGPL-3.0-or-later
# Run by the install rules of the two plug-in bundles. install(DIRECTORY) copies file by file into
# whatever bundle is already there: a host scanning meanwhile could load half of each, and files an
# older version had stay behind. This copies the bundle beside its place and swaps it in, so a host
# sees the old bundle or the new one (the folder is briefly absent while the two change places).
# A destination that is a link is replaced, not followed.
function(oveska_swap_in source destination_dir)
    get_filename_component(name "${source}" NAME)
    set(destination "${destination_dir}/${name}")
    set(staging "${destination_dir}/.${name}.new")
    set(old "${destination_dir}/.${name}.old")
    if(NOT IS_DIRECTORY "${source}")
        message(FATAL_ERROR "${source} was not built")
    endif()
    message(STATUS "Installing: ${destination}")
    file(REMOVE_RECURSE "${staging}" "${old}")
    file(MAKE_DIRECTORY "${staging}")
    file(COPY "${source}/" DESTINATION "${staging}")
    if(EXISTS "${destination}" OR IS_SYMLINK "${destination}")
        file(RENAME "${destination}" "${old}")
    endif()
    file(RENAME "${staging}" "${destination}" RESULT failed)
    if(failed)
        file(RENAME "${old}" "${destination}")
        file(REMOVE_RECURSE "${staging}")
        message(FATAL_ERROR "could not put ${destination} in place: ${failed}")
    endif()
    file(REMOVE_RECURSE "${old}")
    file(GLOB_RECURSE installed LIST_DIRECTORIES false "${destination}/*")
    list(APPEND CMAKE_INSTALL_MANIFEST_FILES ${installed})
    set(CMAKE_INSTALL_MANIFEST_FILES "${CMAKE_INSTALL_MANIFEST_FILES}" PARENT_SCOPE)
endfunction()
