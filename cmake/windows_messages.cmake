# Writes OUTPUT: the Windows string tables of corvanth-patch.exe, one
# STRINGTABLE per language, from the message tables in SOURCE_DIR (the same
# files the Linux build embeds), so every number a table gains reaches both
# editions. Called with -DSOURCE_DIR=... -DOUTPUT=...
#
# The script stays UTF-8 with code page 65001 declared: windres reads an
# undeclared script as code page 1252, and in the double-byte code pages a
# trail byte can be a backslash.
set(tables
  "ko.txt:0x12:0x01:Korean"
  "ja.txt:0x11:0x01:Japanese"
  "zh-Hant.txt:0x04:0x01:Chinese (Traditional)"
  "zh-Hans.txt:0x04:0x02:Chinese (Simplified)"
  "en-US.txt:0x09:0x01:English (United States)")

set(text "// Generated from resources/messages by cmake/windows_messages.cmake; do not edit.\n")
string(APPEND text "#pragma code_page(65001)\n")
foreach(table IN LISTS tables)
  string(REPLACE ":" ";" parts "${table}")
  list(GET parts 0 file)
  list(GET parts 1 primary)
  list(GET parts 2 sub)
  list(GET parts 3 name)
  file(READ "${SOURCE_DIR}/${file}" content)
  # One list item per line; a ';' inside a text must not split it.
  string(REPLACE ";" "<semicolon>" content "${content}")
  string(REPLACE "\r" "" content "${content}")
  string(REPLACE "\n" ";" lines "${content}")
  string(APPEND text "\nLANGUAGE ${primary}, ${sub}  // ${name}\nSTRINGTABLE\nBEGIN\n")
  foreach(line IN LISTS lines)
    if(NOT line MATCHES "^([0-9]+)\t(.*)$")
      continue()  # comments and blank lines
    endif()
    set(number "${CMAKE_MATCH_1}")
    set(message "${CMAKE_MATCH_2}")
    if(message STREQUAL "")
      continue()  # an empty text is a missing text
    endif()
    # Resource strings use C escapes and "" for a quote.
    string(REPLACE "\\" "\\\\" message "${message}")
    string(REPLACE "\"" "\"\"" message "${message}")
    string(REPLACE "<semicolon>" ";" message "${message}")
    string(APPEND text "  ${number}, \"${message}\"\n")
  endforeach()
  string(APPEND text "END\n")
endforeach()
file(WRITE "${OUTPUT}.new" "${text}")
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")
