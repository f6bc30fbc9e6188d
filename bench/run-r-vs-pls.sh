#!/usr/bin/env bash
# Installs the quorvex R package from this checkout into a temporary library
# unless QUORVEX_R_LIB names a library that already has it (see
# with-package.sh), then runs bench/r-vs-pls.R with the arguments given, e.g.
#   bench/run-r-vs-pls.sh --shapes 200x100x4x5,500x200x4x5 --samples 3
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
exec "$here/with-package.sh" r-vs-pls.R "$@"
