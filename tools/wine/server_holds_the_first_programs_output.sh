#!/bin/sh
# The wine server, and the services it starts, keep the output of the wine
# program that started them open for as long as the server lives: a program
# that ended at once has its output closed only when the last wine program of
# the session ends. CTest counts a test as running until its output closes,
# so the test that happens to start the server of a run "never ends" (CTest's
# 300 s limit) although it passed in milliseconds. On Windows a program's
# output closes when it ends. A server started before the tests by a program
# whose output goes elsewhere (`wineserver -p`, then `wine cmd /c exit
# >/dev/null 2>&1`) holds no test's output. Run (no other wine program of the
# prefix running):
#   sh tools/wine/server_holds_the_first_programs_output.sh
# wine 8 prints "the first program ended after 1 s; its output closed after 11 s".
set -e
export WINEDEBUG=-all
timeout 60 wineserver -w || wineserver -k
start=$(date +%s)
marks=$(mktemp)
( (wine cmd /c exit >/dev/null; echo "the first program ended after $(( $(date +%s) - start )) s" >"$marks") 2>&1 |
  (cat >/dev/null; echo "its output closed after $(( $(date +%s) - start )) s" >>"$marks") ) &
sleep 2
# A second program of the same session that lasts about eight seconds.
sleep 8 | wine cmd >/dev/null 2>&1
wait
paste -d ';' -s "$marks" | sed 's/;/; /'
rm -f "$marks"
