# Writes the rows of the native tray menu's label table from the pages'
# catalogues (the "tray" group of LOCALES/<code>/translation.json), so the
# tray and the pages read one set of texts. Run with cmake -P; OUTPUT is a
# C++ fragment of one brace-enclosed row per language, in code order.
file(GLOB catalogues RELATIVE "${LOCALES}" "${LOCALES}/*/translation.json")
list(SORT catalogues)
set(fields cancel checkUpdates copyLastTranscript model quit settings unloadModel)
set(rows "")
foreach(catalogue IN LISTS catalogues)
  get_filename_component(code "${catalogue}" DIRECTORY)
  file(READ "${LOCALES}/${catalogue}" json)
  set(row "    {\"${code}\"")
  foreach(field IN LISTS fields)
    string(JSON text ERROR_VARIABLE missing GET "${json}" tray ${field})
    if(missing)
      message(FATAL_ERROR "${LOCALES}/${catalogue}: no tray.${field}: ${missing}")
    endif()
    # Backslashes first, then quotes: the texts become C++ string literals.
    string(REPLACE "\\" "\\\\" text "${text}")
    string(REPLACE "\"" "\\\"" text "${text}")
    string(APPEND row ", \"${text}\"")
  endforeach()
  string(APPEND rows "${row}},\n")
endforeach()
file(WRITE "${OUTPUT}.tmp" "// Generated from the pages' catalogues (tray group); do not edit.\n${rows}")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
