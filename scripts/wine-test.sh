#!/usr/bin/env bash
# Runs a Windows test program for ctest: wine-test.sh <wine> <program> [args...].
# Its output goes through a file, not straight to ctest's pipe: a Wine
# background process that the program starts (the desktop process, when it
# opens the first window) inherits its output streams and outlives it, and
# ctest would wait for that process to close the pipe, for minutes while
# other Wine programs keep the desktop in use.
out=$(mktemp)
"$@" </dev/null >"$out" 2>&1
status=$?
cat "$out"
[ "$status" -eq 0 ] || echo "wine-test.sh: exit status $status"
rm -f "$out"
exit $status
