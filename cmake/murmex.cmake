# Helpers that give every subsystem folder the same shape: one static library
# `murmex_<name>` from the folder's sources, an optional test-support library
# `murmex_<name>_testing` from its testing/ folder, and one test program
# `murmex_<name>_tests` from its *_test.cpp files.

set(MURMEX_SRC "${CMAKE_SOURCE_DIR}/src")

# Test programs are compiled as unity builds: the test files of a program
# share one translation unit per batch, so gtest, gmock and the subsystem
# headers are parsed once per batch instead of once per file, which was most
# of a cold build's CPU time. Test files therefore keep their file-local names
# (anonymous namespaces, local aliases) distinct within a folder; so do the
# files of a folder's test support (testing/), batched the same way. Turn the
# option off to compile each test file alone, for instance while editing one
# test file (only that file is then rebuilt), or to check that each test file
# includes what it uses.
option(MURMEX_UNITY_TESTS "Compile the test programs as unity builds" ON)
set(MURMEX_UNITY_BATCH_SIZE 16 CACHE STRING "Test files per unity translation unit")
# The subsystem libraries are unity builds too, for the same reason: every
# library is compiled by each of the dev, sanitizer and release builds. Their
# batches are larger than the tests' (sixteen sources cost a tenth less CPU
# than two batches of eight; g++ builds a sixth less again with batches of
# sixteen tests and thirty-two sources than with eight and sixteen). On
# Windows they stay at sixteen: an object of thirty-two sources there holds
# more than 65,535 sections, of which lld 14 loses the symbols beyond that
# number (the links then fail on symbols the object defines). Sources of one
# library therefore keep their file-local names apart as well: a log target is
# a constant named after what logs (kRecorderLogTarget), in the header when
# several sources share it. Turn the option off to compile each source alone
# (an edit then rebuilds that file only), or to check that each source
# includes what it uses.
option(MURMEX_UNITY_LIBS "Compile the subsystem libraries as unity builds" ON)
if(MINGW)
  set(MURMEX_UNITY_LIBS_BATCH_SIZE 16 CACHE STRING "Library sources per unity translation unit")
else()
  set(MURMEX_UNITY_LIBS_BATCH_SIZE 32 CACHE STRING "Library sources per unity translation unit")
endif()

# murmex_unity_build(<target> <batch size>): the target's sources compiled
# <batch size> to a translation unit. g++ takes every source a batch includes
# for a header and warns (-Wsubobject-linkage) wherever a class of the source
# holds a type of its anonymous namespace, which is what that namespace is for
# in a source file; clang has no such warning.
function(murmex_unity_build target batch_size)
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE BATCH
                                             UNITY_BUILD_BATCH_SIZE ${batch_size})
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  endif()
endfunction()

# The folder's sources (recursively), without tests, test support and the
# sub-folders listed in EXCLUDE_DIRS.
function(murmex_collect_sources out)
  cmake_parse_arguments(ARG "" "" "EXCLUDE_DIRS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  list(FILTER srcs EXCLUDE REGEX "_test\\.cpp$")
  list(FILTER srcs EXCLUDE REGEX "/testing/")
  foreach(dir IN LISTS ARG_EXCLUDE_DIRS)
    list(FILTER srcs EXCLUDE REGEX "^${CMAKE_CURRENT_SOURCE_DIR}/${dir}/")
  endforeach()
  set(${out} ${srcs} PARENT_SCOPE)
endfunction()

# murmex_library(<name> [SOURCES ...] [EXCLUDE_DIRS ...] [PUBLIC ...] [PRIVATE ...])
# Without SOURCES, every non-test source below the folder is built.
function(murmex_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;EXCLUDE_DIRS;PUBLIC;PRIVATE" ${ARGN})
  if(ARG_SOURCES)
    set(srcs ${ARG_SOURCES})
  else()
    murmex_collect_sources(srcs EXCLUDE_DIRS ${ARG_EXCLUDE_DIRS})
  endif()
  add_library(murmex_${name} STATIC ${srcs})
  if(MURMEX_UNITY_LIBS)
    murmex_unity_build(murmex_${name} ${MURMEX_UNITY_LIBS_BATCH_SIZE})
  endif()
  target_include_directories(murmex_${name} PUBLIC "${MURMEX_SRC}")
  target_link_libraries(murmex_${name} PUBLIC ${ARG_PUBLIC} PRIVATE ${ARG_PRIVATE})
endfunction()

# murmex_test_support(<name> [PUBLIC ...]): the folder's testing/*.cpp as a
# library that test programs of this and higher folders may link.
# Test files and test support written for one kind of system carry it in
# their names: "_posix" ones (fork, permission bits, FIFOs) are built for
# POSIX systems only, "_windows" ones for Windows only.
function(murmex_keep_system_files var)
  if(WIN32)
    list(FILTER ${var} EXCLUDE REGEX "_posix(_test)?\\.cpp$")
  else()
    list(FILTER ${var} EXCLUDE REGEX "_windows(_test)?\\.cpp$")
  endif()
  set(${var} ${${var}} PARENT_SCOPE)
endfunction()

# The path a program of this build sees for the build machine's `path`: the
# same on the build machine; under wine its file system is the Z: drive, and
# a path without a drive is not absolute to a Windows program.
function(murmex_run_path out path)
  if(WIN32 AND CMAKE_CROSSCOMPILING)
    set(${out} "Z:${path}" PARENT_SCOPE)
  else()
    set(${out} "${path}" PARENT_SCOPE)
  endif()
endfunction()

# murmex_spoken_fixtures(<set> FOR <targets> SOX <options> [EFFECTS <effects>] TEXTS <text>...):
# each text spoken at build time on the build machine (cmake/speak.cmake:
# espeak-ng, then sox with the output options and effects) into a file of
# ${MURMEX_SPOKEN_FIXTURES}/<set>/, beside an index of which file holds which
# text, for test_support::spoken_fixture(<set>, <text>)
# (platform/testing/spoken_fixtures.h). A Windows test program cannot start
# the build machine's programs, so the Linux and Windows tests of a set read
# the same files. The targets (the test programs or test support that read the
# set) are built after it.
set(MURMEX_SPOKEN_FIXTURES "${CMAKE_BINARY_DIR}/fixtures/speech")
function(murmex_spoken_fixtures set)
  if(NOT MURMEX_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "FOR;SOX;EFFECTS;TEXTS" ${ARGN})
  set(dir "${MURMEX_SPOKEN_FIXTURES}/${set}")
  set(index "")
  set(outputs "")
  foreach(text IN LISTS ARG_TEXTS)
    if(text STREQUAL "" OR text MATCHES "[\t\n]")
      message(FATAL_ERROR "spoken fixture set ${set}: a text is empty or holds a tab or line break")
    endif()
    # Named after the text, so adding one to the set leaves the others' files as they are.
    string(SHA1 digest "${text}")
    string(SUBSTRING "${digest}" 0 16 name)
    add_custom_command(OUTPUT "${dir}/${name}.wav"
      COMMAND "${CMAKE_COMMAND}" "-DTEXT=${text}" "-DVOICE=${dir}/${name}_voice.wav" "-DOUTPUT=${dir}/${name}.wav"
              "-DSOX_OPTIONS=${ARG_SOX}" "-DSOX_EFFECTS=${ARG_EFFECTS}" -P "${CMAKE_SOURCE_DIR}/cmake/speak.cmake"
      DEPENDS "${CMAKE_SOURCE_DIR}/cmake/speak.cmake"
      COMMENT "Speaking \"${text}\" for the tests" VERBATIM)
    list(APPEND outputs "${dir}/${name}.wav")
    string(APPEND index "${name}.wav\t${text}\n")
  endforeach()
  # Rewritten only when the set changes.
  file(WRITE "${dir}/index.txt.new" "${index}")
  configure_file("${dir}/index.txt.new" "${dir}/index.txt" COPYONLY)
  add_custom_target(murmex_spoken_${set} DEPENDS ${outputs})
  foreach(target IN LISTS ARG_FOR)
    add_dependencies(${target} murmex_spoken_${set})
  endforeach()
endfunction()

function(murmex_test_support name)
  if(NOT MURMEX_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "PUBLIC" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/testing/*.cpp")
  murmex_keep_system_files(srcs)
  add_library(murmex_${name}_testing STATIC ${srcs})
  if(MURMEX_UNITY_TESTS AND NOT WIN32)
    # Test support is compiled by every build with the tests, and its files
    # include gtest and the subsystem headers like the tests do; one batch per
    # folder parses them once. Not on Windows: there several of its files
    # include windows.h, whose macros (wincrypt's X509_NAME, ...) break the
    # files after them in a batch (OpenSSL's headers in the test CA).
    murmex_unity_build(murmex_${name}_testing ${MURMEX_UNITY_LIBS_BATCH_SIZE})
  endif()
  # Test support uses gtest itself (scratch folders named after the running
  # test, assertions in helpers), so whatever links it links gtest: a tool
  # built from test support (the pages' test client) pulls in, with one file
  # of a batch, its neighbours and what they use.
  target_link_libraries(murmex_${name}_testing PUBLIC murmex_${name} ${ARG_PUBLIC} GTest::gtest)
endfunction()

# murmex_tests(<name> [RUNS_ONNXRUNTIME] [RUNS_HTTPLIB] [DEPS ...] [EXCLUDE_DIRS ...]): one test
# program for every *_test.cpp below the folder, run by CTest with a per-test time limit.
# RUNS_ONNXRUNTIME: the tests run ONNX Runtime, whose uninstrumented library
# the thread sanitizer needs the suppressions of scripts/tsan_suppressions.txt
# for. RUNS_HTTPLIB: likewise for the HTTP library of the loopback page host
# (scripts/tsan_httplib_suppressions.txt), RUNS_PULSEAUDIO for the PulseAudio
# client libraries (scripts/tsan_pulse_suppressions.txt). Only such programs
# get them, so nothing hides races anywhere else.
function(murmex_tests name)
  if(NOT MURMEX_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "RUNS_ONNXRUNTIME;RUNS_HTTPLIB;RUNS_PULSEAUDIO" "" "DEPS;EXCLUDE_DIRS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp")
  # Test support (testing/child_test.cpp) belongs to the support library only.
  list(FILTER srcs EXCLUDE REGEX "/testing/")
  foreach(dir IN LISTS ARG_EXCLUDE_DIRS)
    list(FILTER srcs EXCLUDE REGEX "^${CMAKE_CURRENT_SOURCE_DIR}/${dir}/")
  endforeach()
  murmex_keep_system_files(srcs)
  if(NOT srcs)
    return()
  endif()
  set(exe murmex_${name}_tests)
  add_executable(${exe} ${srcs})
  if(MURMEX_UNITY_TESTS)
    # A file with source properties of its own (MURMEX_TEST_EXE below) is
    # compiled alone, as CMake keeps such files out of the batches: only the
    # few that check the platform's own answer for the running program use
    # it; the others ask test_support::this_test_program().
    murmex_unity_build(${exe} ${MURMEX_UNITY_BATCH_SIZE})
  endif()
  target_link_libraries(${exe} PRIVATE murmex_${name} ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  # The test program's own path goes only into the sources that use it, so the
  # build folder does not enter every compile command (and every cache key).
  foreach(src IN LISTS srcs)
    file(STRINGS "${src}" uses_exe REGEX "MURMEX_TEST_EXE" LIMIT_COUNT 1)
    if(uses_exe)
      murmex_run_path(test_exe "$<TARGET_FILE:${exe}>")
      set_property(SOURCE "${src}" APPEND PROPERTY COMPILE_DEFINITIONS "MURMEX_TEST_EXE=\"${test_exe}\"")
    endif()
  endforeach()
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # g++ 12 at -O2 reports std::future's own result storage as a free of a
    # non-heap object (a known false positive); tests use futures freely.
    target_compile_options(${exe} PRIVATE -Wno-free-nonheap-object)
  endif()
  set(env_changes "")
  if(MURMEX_SANITIZE MATCHES "thread")
    if(ARG_RUNS_ONNXRUNTIME)
      set(env_changes "TSAN_OPTIONS=string_append::suppressions=${CMAKE_SOURCE_DIR}/scripts/tsan_suppressions.txt")
    elseif(ARG_RUNS_HTTPLIB)
      set(env_changes "TSAN_OPTIONS=string_append::suppressions=${CMAKE_SOURCE_DIR}/scripts/tsan_httplib_suppressions.txt")
    elseif(ARG_RUNS_PULSEAUDIO)
      set(env_changes "TSAN_OPTIONS=string_append::suppressions=${CMAKE_SOURCE_DIR}/scripts/tsan_pulse_suppressions.txt")
    endif()
  endif()
  murmex_run_path(source_dir "${CMAKE_SOURCE_DIR}")
  if(WIN32)
    # The build tree's resource folder beside the program, where an installed
    # program has its own: it holds what the Windows program ships beside the
    # source tree's files (cmake/windows_resources.cmake).
    add_dependencies(${exe} murmex_resources)
    add_custom_command(TARGET ${exe} POST_BUILD
      COMMAND "${CMAKE_COMMAND}" -E create_symlink "${MURMEX_BUILD_RESOURCES}" "$<TARGET_FILE_DIR:${exe}>/resources"
      VERBATIM)
  endif()
  set(filter "")
  if(WIN32 AND CMAKE_CROSSCOMPILING AND MURMEX_WINE_SKIPPED_TESTS)
    # Tests that fail under wine for wine's own faults (the list says which
    # and why) are not run there.
    list(JOIN MURMEX_WINE_SKIPPED_TESTS ":" skipped)
    set(filter TEST_FILTER "-${skipped}")
  endif()
  gtest_discover_tests(${exe} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 ${filter}
    # A hung test fails on its own instead of holding up the whole run. The
    # label is the program's name ("common"), for running one program's tests.
    PROPERTIES ENVIRONMENT "MURMEX_SOURCE_DIR=${source_dir}" TIMEOUT 300 LABELS ${name}
               ENVIRONMENT_MODIFICATION "${env_changes}")
endfunction()
