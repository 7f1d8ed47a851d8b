#!/bin/sh
# Passes when the program names no shared library but the C library and its loader: each library it
# needs is loaded and relocated at every start.
#   tests/loads_only_libc.sh PROGRAM
set -eu
needed=$(readelf -d "$1" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
[ -n "$needed" ] || { echo "$1: no NEEDED entries (not a dynamic program?)" >&2; exit 1; }
extra=$(printf '%s\n' "$needed" | grep -v -x -e 'libc\.so\.6' -e 'ld-linux[-a-z0-9_.]*\.so\.[0-9]*' || true)
if [ -n "$extra" ]; then
  echo "$1 loads at start:" $extra >&2
  exit 1
fi
