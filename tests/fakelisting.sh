#!/bin/sh
# A stand-in for the Windows process listings (wmic, powershell) in tests on POSIX
# hosts; tests/fakelisting_windows.cc is the same stand-in as a Windows program. Copied
# into a folder as <name>, it plays the program <name>. Its state lives in files the
# test writes, in the folder "stand-in-state" beside that folder:
#   <name>.listing  printed on standard output, byte for byte; while it is missing, the
#                   stand-in says "No Instance(s) Available." on standard error and ends
#                   with status 0, as wmic does when no client runs;
#   <name>.fail     when present: prints "stand-in failure" on standard error and ends
#                   with exit status 3;
#   <name>.calls    one line appended per run: each argument followed by the byte 0x1F,
#                   then "stdin=" and the file behind its standard input, e.g.
#                   "stdin=/dev/null".
# Tests drive it through StandIns: tests/e2e_harness.py (Python), testutil/standins.h
# (C++). Only absolute paths to other programs: tests may put nothing else on PATH.
state="${0%/*}/../stand-in-state/${0##*/}"
{
  for arg in "$@"; do printf '%s\037' "$arg"; done
  printf 'stdin=%s\n' "$(/usr/bin/readlink /proc/$$/fd/0)"
} >> "$state.calls"
if [ -e "$state.fail" ]; then
  echo 'stand-in failure' >&2
  exit 3
fi
if [ ! -e "$state.listing" ]; then
  echo 'No Instance(s) Available.' >&2
  exit 0
fi
exec /bin/cat "$state.listing"
