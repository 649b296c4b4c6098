#!/bin/sh
# A compiler launcher that runs another compiler in place of the one given:
#   with-compiler.sh COMPILER ORIGINAL ARGS...  runs COMPILER ARGS...
set -eu
compiler=$1
shift 2
exec "$compiler" "$@"
