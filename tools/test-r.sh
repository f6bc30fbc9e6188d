#!/usr/bin/env bash
# The R package against the real R host: installs it from this repository
# into a temporary library and runs its testthat suite, once with R's own
# compiler flags and once with a user's Makevars asking for -O3
# -march=native (the results must be the same bits), then builds the source
# tarball and runs R CMD check on it.  Set QUORVEX_CMAKE_LIB to a CMake-built
# quorvex.so to have the suite compare that build with R's bit for bit.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# The package's documentation is UTF-8; R CMD check warns when the session
# cannot use a UTF-8 locale, and a bare CI shell may have none set.
# C.UTF-8 is always there on Debian.
export LANG=C.UTF-8 LC_ALL=C.UTF-8
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

if [ -n "${QUORVEX_CMAKE_LIB:-}" ]; then
  export QUORVEX_CMAKE_LIB
  echo "== comparing with the CMake build $QUORVEX_CMAKE_LIB"
else
  echo "== QUORVEX_CMAKE_LIB is not set: the comparison with the CMake build is skipped"
fi

# install_and_test NAME MAKEVARS [REQUIRED-FLAG]
install_and_test() {
  local name=$1 makevars=$2 flag=${3:-}
  local lib="$work/lib-$name" log="$work/install-$name.log"
  mkdir -p "$lib"
  echo "== R package, $name build: R CMD INSTALL"
  # --preclean/--clean run ./cleanup, which removes the objects R leaves in
  # src/ subfolders; without it an earlier build's objects would be reused.
  if ! (cd "$root" && R_MAKEVARS_USER="$makevars" R CMD INSTALL --preclean --clean -l "$lib" .) \
      >"$log" 2>&1; then
    cat "$log"
    echo "R CMD INSTALL failed ($name build)"
    exit 1
  fi
  local compile
  compile=$(grep -m1 -e 'projection\.cpp' "$log" || true)
  echo "   $compile"
  if [ -n "$flag" ] && [[ "$compile" != *"$flag"* ]]; then
    echo "the $name build did not compile with $flag: $makevars was not applied"
    exit 1
  fi
  echo "== R package, $name build: testthat"
  (cd "$root" && R_LIBS="$lib${R_LIBS:+:$R_LIBS}" QUORVEX_SUITE="$name" NOT_CRAN=true Rscript -e '
    res <- as.data.frame(testthat::test_dir("tests/testthat", package = "quorvex",
                                            load_package = "installed", reporter = "summary",
                                            stop_on_failure = FALSE))
    bad <- sum(res$failed > 0 | res$error)
    cat(sprintf("R tests (%s build): %d%% tests passed, %d tests failed out of %d (%d skipped)\n",
                Sys.getenv("QUORVEX_SUITE"), floor(100 * (nrow(res) - bad) / nrow(res)), bad,
                nrow(res), sum(res$skipped)))
    if (bad > 0) quit(status = 1)
  ')
}

: >"$work/no-makevars"
install_and_test default "$work/no-makevars"
install_and_test native "$root/tools/makevars-native" "-march=native"

echo "== R CMD build and R CMD check"
mkdir -p "$work/check"
cd "$work/check"
R_MAKEVARS_USER="$work/no-makevars" R CMD build "$root" >build.log 2>&1 || { cat build.log; exit 1; }
tarball=$(ls quorvex_*.tar.gz)
status=0
R_MAKEVARS_USER="$work/no-makevars" _R_CHECK_FORCE_SUGGESTS_=false \
  R CMD check --no-manual "$tarball" >check.log 2>&1 || status=$?
grep -E '^\* checking .*\.\.\. *(NOTE|WARNING|ERROR)' check.log || true
grep -E '^Status:' check.log || true
if [ "$status" -ne 0 ] || grep -Eq '^Status: .*(ERROR|WARNING)' check.log; then
  cat check.log
  for f in quorvex.Rcheck/00install.out quorvex.Rcheck/tests/testthat.Rout.fail; do
    [ -f "$f" ] && { echo "---- $f"; cat "$f"; }
  done
  echo "R CMD check failed"
  exit 1
fi
echo "R package: all tests and R CMD check passed"
