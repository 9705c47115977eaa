# SPDX-License-Identifier: AGPL-3.0-or-later
# Brings the Turtle files that JUCE's LV2 helper writes into the bundle in line with the LV2
# vocabularies, so that lv2_validate has nothing to report, and adds the factory presets that
# oveska-presets made. Runs after the helper:
#   cmake -DBUNDLE=<the .lv2 folder> -DPRESETS=<oveska-presets' folder> -P OveskaLv2Turtle.cmake
# Each edit must find what it edits: a newer JUCE that writes something else stops the build here
# rather than shipping a bundle nobody looked at.
if(NOT IS_DIRECTORY "${BUNDLE}")
    message(FATAL_ERROR "No LV2 bundle at '${BUNDLE}'")
endif()

function(oveska_edit file_var pattern replacement what)
    string(REGEX MATCH "${pattern}" found "${${file_var}}")
    if(found STREQUAL "")
        message(FATAL_ERROR "LV2 Turtle: ${what}: not found; the generated files have changed")
    endif()
    string(REGEX REPLACE "${pattern}" "${replacement}" edited "${${file_var}}")
    set(${file_var} "${edited}" PARENT_SCOPE)
endfunction()

# dsp.ttl: a delay, which is what lilv (and so lv2info and Ardour's plug-in list) files it under.
# The maintainer and the release are properties of a doap:Project, and a plug-in that were one
# too would be filed under "Project" by lilv, which takes any second type for the class: they move
# to the plug-in's lv2:project, where hosts look for the author when the plug-in names none. The
# maintainer has no e-mail, and an empty IRI would resolve to the path of dsp.ttl.
# lv2:portProperty belongs to ports, not to the lv2:Parameter resources the patch messages set;
# their scale points still name every choice and both switch positions.
file(READ "${BUNDLE}/dsp.ttl" dsp)
string(REGEX MATCH "\n<([^>]+)>\n\tui:ui " plugin_subject "${dsp}")
if(plugin_subject STREQUAL "")
    message(FATAL_ERROR "LV2 Turtle: the plug-in's subject: not found; the generated files have changed")
endif()
set(project_uri "${CMAKE_MATCH_1}#project")
oveska_edit(dsp "\ta lv2:Plugin ;\n" "\ta lv2:Plugin , lv2:DelayPlugin ;\n" "the plug-in's type")
oveska_edit(dsp "\t\tfoaf:mbox <> ;\n" "" "the maintainer's empty e-mail")
set(about "\tdoap:maintainer \\[\n[^]]*\\] ;\n\tdoap:release \\[\n[^]]*\\] ;\n")
string(REGEX MATCH "${about}" project_about "${dsp}")
oveska_edit(dsp "${about}" "\tlv2:project <${project_uri}> ;\n" "the maintainer and the release")
string(REGEX MATCH "\tdoap:name \"[^\"]*\" ;\n" project_name "${dsp}")
string(REGEX REPLACE " ;\n$" " .\n" project_about "${project_about}")
string(APPEND dsp "\n<${project_uri}>\n\ta doap:Project ;\n${project_name}${project_about}")
oveska_edit(dsp "\n\tlv2:portProperty lv2:enumeration [^\n]*;\n" "\n" "the parameters' port properties")
file(WRITE "${BUNDLE}/dsp.ttl" "${dsp}")

# ui.ttl: ui:noUserResize is a feature, not extension data; opts:interface is extension data, not
# a feature.
file(READ "${BUNDLE}/ui.ttl" ui)
oveska_edit(ui "\t\tui:noUserResize ,\n(\t\tui:resize ;\n)" "\\1" "the UI's extension data")
oveska_edit(ui "(lv2:optionalFeature\n\t\tui:[A-Za-z]+ ,\n)\t\topts:interface ,\n" "\\1" "the UI's optional features")
file(WRITE "${BUNDLE}/ui.ttl" "${ui}")

# manifest.ttl: the default preset stores the program number under a property of the plug-in's
# own, which nothing defines.
file(READ "${BUNDLE}/manifest.ttl" manifest)
string(REGEX MATCH "<([^>]+:Program)>" program "${manifest}")
if(program STREQUAL "")
    message(FATAL_ERROR "LV2 Turtle: the preset's program property: not found; the generated files have changed")
endif()
set(program_uri "${CMAKE_MATCH_1}")
if(NOT manifest MATCHES "22-rdf-syntax-ns#Property")
    string(APPEND manifest "
<${program_uri}>
	a <http://www.w3.org/1999/02/22-rdf-syntax-ns#Property> ;
	rdfs:label \"program\" ;
	rdfs:comment \"The number of the plug-in's program that the preset selects.\" ;
	rdfs:range xsd:int .
")
endif()

# The factory presets: their states in presets.ttl, and in the manifest what hosts list them by.
if(NOT EXISTS "${PRESETS}/presets.ttl" OR NOT EXISTS "${PRESETS}/presets.manifest")
    message(FATAL_ERROR "LV2 Turtle: no factory presets in '${PRESETS}'")
endif()
file(COPY "${PRESETS}/presets.ttl" DESTINATION "${BUNDLE}")
if(NOT manifest MATCHES "<presets\\.ttl>")
    file(READ "${PRESETS}/presets.manifest" preset_entries)
    string(APPEND manifest "${preset_entries}")
endif()
file(WRITE "${BUNDLE}/manifest.ttl" "${manifest}")
