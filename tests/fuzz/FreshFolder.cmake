# SPDX-License-Identifier: AGPL-3.0-or-later
# cmake -DFOLDER=PATH -P FreshFolder.cmake: an empty folder at PATH, whatever was there before.
# Each fuzzer run starts from the committed seeds alone: inputs that earlier runs added would
# make every run longer than the last, until one passed its time limit.
if(NOT FOLDER)
    message(FATAL_ERROR "FreshFolder.cmake needs -DFOLDER=PATH")
endif()
file(REMOVE_RECURSE "${FOLDER}")
file(MAKE_DIRECTORY "${FOLDER}")
