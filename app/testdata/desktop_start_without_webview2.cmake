# The desktop program started where the WebView2 runtime is missing (wine):
# it must end with the start's error code and a line that names the
# runtime, not crash or hang. Run as a script: -DEMULATOR=... -DPROGRAM=...
execute_process(COMMAND "${EMULATOR}" "${PROGRAM}"
  RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 240)
message(STATUS "exit code: ${code}\nstdout: ${out}\nstderr: ${err}")
if(NOT code STREQUAL "1")
  message(FATAL_ERROR "the program ended with ${code}, not with the start's error code 1")
endif()
if(NOT err MATCHES "the desktop cannot start: the Microsoft Edge WebView2 Runtime, which shows the program's windows, is not installed")
  message(FATAL_ERROR "the program did not say that the WebView2 runtime is missing")
endif()
