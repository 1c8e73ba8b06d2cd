# The resource folder of a Windows build tree (build/windows/resources), which
# the build's programs read as an installed program reads the one beside it:
# the source tree's shipped files, linked, and the data a Linux system has of
# its own and Windows has not (the English spelling dictionary and the Chinese
# script conversion data: Debian's hunspell-en-us and libopencc-data), copied
# from the build machine at build time. So the build's programs find them
# whatever the source tree's resource folder holds.
set(MURMEX_BUILD_RESOURCES "${CMAKE_BINARY_DIR}/resources")
set(MURMEX_OPENCC_DATA "/usr/share/opencc" CACHE PATH "The build machine's Chinese script conversion data")
set(MURMEX_HUNSPELL_DATA "/usr/share/hunspell" CACHE PATH "The build machine's spelling dictionaries")
set(dictionary_files "${MURMEX_HUNSPELL_DATA}/en_US.aff" "${MURMEX_HUNSPELL_DATA}/en_US.dic")
file(GLOB opencc_files CONFIGURE_DEPENDS "${MURMEX_OPENCC_DATA}/*.json" "${MURMEX_OPENCC_DATA}/*.ocd2")
foreach(required IN LISTS dictionary_files ITEMS "${MURMEX_OPENCC_DATA}/s2t.json")
  if(NOT EXISTS "${required}")
    message(FATAL_ERROR "${required} is missing: scripts/setup installs it (hunspell-en-us, libopencc-data)")
  endif()
endforeach()

file(MAKE_DIRECTORY "${MURMEX_BUILD_RESOURCES}")
file(GLOB shipped LIST_DIRECTORIES true CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/resources/*")
foreach(entry IN LISTS shipped)
  get_filename_component(name "${entry}" NAME)
  # The two data folders are the build's own (a source tree may still hold
  # the copies an older set-up placed there).
  if(name MATCHES "^(hunspell|opencc)$" OR IS_SYMLINK "${MURMEX_BUILD_RESOURCES}/${name}")
    continue()
  endif()
  file(CREATE_LINK "${entry}" "${MURMEX_BUILD_RESOURCES}/${name}" SYMBOLIC)
endforeach()

set(copies "")
foreach(file IN LISTS opencc_files)
  get_filename_component(name "${file}" NAME)
  list(APPEND copies "${MURMEX_BUILD_RESOURCES}/opencc/${name}")
endforeach()
foreach(file IN LISTS dictionary_files)
  get_filename_component(name "${file}" NAME)
  list(APPEND copies "${MURMEX_BUILD_RESOURCES}/hunspell/${name}")
endforeach()
add_custom_command(OUTPUT ${copies}
  COMMAND "${CMAKE_COMMAND}" -E make_directory "${MURMEX_BUILD_RESOURCES}/opencc" "${MURMEX_BUILD_RESOURCES}/hunspell"
  COMMAND "${CMAKE_COMMAND}" -E copy ${opencc_files} "${MURMEX_BUILD_RESOURCES}/opencc/"
  COMMAND "${CMAKE_COMMAND}" -E copy ${dictionary_files} "${MURMEX_BUILD_RESOURCES}/hunspell/"
  DEPENDS ${opencc_files} ${dictionary_files}
  COMMENT "Placing the spelling dictionary and the Chinese script data in the build's resource folder" VERBATIM)
add_custom_target(murmex_resources DEPENDS ${copies})
