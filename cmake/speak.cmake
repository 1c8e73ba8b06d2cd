# Speaks TEXT with espeak-ng into the WAV file VOICE, then has sox write it to
# OUTPUT with the output options SOX_OPTIONS (rate, channels, encoding, type)
# and the effects SOX_EFFECTS, both lists. Run with cmake -P. The one way the
# tests get speech: at build time for the spoken fixtures of a build
# (murmex_spoken_fixtures in cmake/murmex.cmake), which the Windows test
# programs read too, and at run time for a test on the build machine that
# speaks a text of its own (test_support::make_speech). An error names the
# program that failed.
foreach(required IN ITEMS TEXT VOICE OUTPUT)
  if(NOT DEFINED ${required})
    message(FATAL_ERROR "speak.cmake: ${required} is not given")
  endif()
endforeach()
execute_process(COMMAND espeak-ng -w "${VOICE}" "${TEXT}" RESULT_VARIABLE spoke ERROR_VARIABLE spoke_error)
if(NOT spoke EQUAL 0)
  message(FATAL_ERROR "espeak-ng could not speak (scripts/setup installs it): ${spoke} ${spoke_error}")
endif()
execute_process(COMMAND sox "${VOICE}" ${SOX_OPTIONS} "${OUTPUT}" ${SOX_EFFECTS}
  RESULT_VARIABLE converted ERROR_VARIABLE converted_error)
if(NOT converted EQUAL 0)
  message(FATAL_ERROR "sox could not convert the speech (scripts/setup installs it): ${converted} ${converted_error}")
endif()
