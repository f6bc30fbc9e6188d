#!/usr/bin/env bash
# Runs one of the R benchmark scripts here with the quorvex package from this
# checkout: installs it into a temporary library (R CMD build, then
# R CMD INSTALL of the tarball, so nothing is built inside the checkout)
# unless QUORVEX_R_LIB names a library that already has it.
#   bench/with-package.sh SCRIPT.R [arguments of the script]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
script=${1:?give the R script to run, e.g. users.R}
shift
case "$script" in
  */* | *[!A-Za-z0-9._-]*) echo "with-package.sh: give a script of $here by its file name" >&2; exit 2 ;;
esac
[ -f "$here/$script" ] || { echo "with-package.sh: no $here/$script" >&2; exit 2; }
if [ -z "${QUORVEX_R_LIB:-}" ]; then
  work=$(mktemp -d "${TMPDIR:-/tmp}/quorvex-bench.XXXXXX")
  trap 'rm -rf "$work"' EXIT
  mkdir "$work/lib"
  (cd "$work" && R CMD build --no-build-vignettes --no-manual "$root" >build.log 2>&1) ||
    { cat "$work/build.log"; exit 1; }
  R CMD INSTALL -l "$work/lib" "$work"/quorvex_*.tar.gz >"$work/install.log" 2>&1 ||
    { cat "$work/install.log"; exit 1; }
  QUORVEX_R_LIB=$work/lib
fi
R_LIBS="$QUORVEX_R_LIB${R_LIBS:+:$R_LIBS}" Rscript "$here/$script" "$@"
