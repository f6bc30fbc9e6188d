#!/usr/bin/env bash
# The users' shapes in R (bench/users.R): pls2 against pls's kernelpls
# leave-one-out, with the BLAS chosen here and held to one thread, the
# package installed from this checkout (see with-package.sh).
#   bench/run-users.sh [--blas openblas|reference|system] [--script FILE.R]
#                      [arguments of the script]
# The script is users.R unless --script names another of bench/ (schemes.R).
# openblas (the default): /usr/lib/x86_64-linux-gnu/openblas-pthread first
# on the library path (or $OPENBLAS_DIR); reference: the reference BLAS of
# /usr/lib/x86_64-linux-gnu/blas (or $REFBLAS_DIR); system: whatever R loads.
# OPENBLAS_NUM_THREADS=1 in every case.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
blas=openblas
if [ "${1:-}" = "--blas" ]; then
  blas=${2:?--blas needs openblas, reference or system}
  shift 2
fi
case "$blas" in
  openblas) dir=${OPENBLAS_DIR:-/usr/lib/x86_64-linux-gnu/openblas-pthread} ;;
  reference) dir=${REFBLAS_DIR:-/usr/lib/x86_64-linux-gnu/blas} ;;
  system) dir= ;;
  *) echo "run-users.sh: --blas is openblas, reference or system, not '$blas'" >&2; exit 2 ;;
esac
if [ -n "$dir" ]; then
  [ -e "$dir/libblas.so.3" ] || { echo "run-users.sh: no libblas.so.3 in $dir" >&2; exit 1; }
  # R's start-up script puts its own library path (R_LD_LIBRARY_PATH, with
  # the system's library directory) before LD_LIBRARY_PATH, so the BLAS
  # directory goes at the head of that path instead.
  r_path=$(Rscript -e 'cat(Sys.getenv("R_LD_LIBRARY_PATH"))')
  export R_LD_LIBRARY_PATH="$dir${r_path:+:$r_path}"
fi
script=users.R
if [ "${1:-}" = "--script" ]; then
  script=${2:?--script needs the name of an R script of bench/}
  shift 2
fi
export OPENBLAS_NUM_THREADS=1
exec "$here/with-package.sh" "$script" "$@"
