#!/usr/bin/env bash
# Installs the quorvex R package from this checkout into a temporary library
# (R CMD build, then R CMD INSTALL of the tarball, so nothing is built inside
# the checkout) unless QUORVEX_R_LIB names a library that already has it,
# then runs bench/r-vs-pls.R with the arguments given, e.g.
#   bench/run-r-vs-pls.sh --shapes 200x100x4x5,500x200x4x5 --samples 3
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
if [ -z "${QUORVEX_R_LIB:-}" ]; then
  work=$(mktemp -d "${TMPDIR:-/tmp}/quorvex-r-vs-pls.XXXXXX")
  trap 'rm -rf "$work"' EXIT
  mkdir "$work/lib"
  (cd "$work" && R CMD build --no-build-vignettes --no-manual "$root" >build.log 2>&1) ||
    { cat "$work/build.log"; exit 1; }
  R CMD INSTALL -l "$work/lib" "$work"/quorvex_*.tar.gz >"$work/install.log" 2>&1 ||
    { cat "$work/install.log"; exit 1; }
  QUORVEX_R_LIB=$work/lib
fi
R_LIBS="$QUORVEX_R_LIB${R_LIBS:+:$R_LIBS}" Rscript "$here/r-vs-pls.R" "$@"
