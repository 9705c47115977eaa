# SPDX-License-Identifier: AGPL-3.0-or-later
# Renders the user guide (GitHub-flavoured Markdown) as one HTML page with Python-Markdown, and
# puts the page around it: the heading anchors come out as GitHub makes them, so the guide's
# in-page links work in both.
#   cmake -DMARKDOWN=markdown_py -DGUIDE=docs/guide.md -DOUTPUT=guide.html -P OveskaGuideHtml.cmake
execute_process(
    COMMAND "${MARKDOWN}" -o html -e utf-8 -x tables -x toc -x fenced_code -x sane_lists "${GUIDE}"
    OUTPUT_VARIABLE body
    RESULT_VARIABLE failed)
if(failed)
    message(FATAL_ERROR "${MARKDOWN} could not render ${GUIDE}")
endif()
file(STRINGS "${GUIDE}" title REGEX "^# " LIMIT_COUNT 1)
string(REGEX REPLACE "^# +" "" title "${title}")
file(WRITE "${OUTPUT}.tmp" "<!DOCTYPE html>
<html lang=\"en\">
<head>
<meta charset=\"utf-8\">
<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">
<title>${title}</title>
<style>
body { max-width: 48em; margin: 2em auto; padding: 0 1em; font-family: sans-serif; line-height: 1.5; }
img { max-width: 100%; }
table { border-collapse: collapse; }
th, td { border: 1px solid #999; padding: 0.2em 0.5em; text-align: left; vertical-align: top; }
code { font-size: 0.95em; }
</style>
</head>
<body>
${body}
</body>
</html>
")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
