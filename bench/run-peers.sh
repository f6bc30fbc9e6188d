#!/usr/bin/env bash
# Builds the library with CMake (Release) unless QUORVEX_CMAKE_LIB already
# names a quorvex.so, then runs the peers comparison (bench/peers.R, which
# calls bench/peers_sklearn.py).  Arguments go to peers.R, e.g.
#   bench/run-peers.sh --min-time 0.5 --samples 7 --csv /tmp/peers.csv
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
if [ -z "${QUORVEX_CMAKE_LIB:-}" ]; then
  build=${QUORVEX_PEERS_BUILD:-${TMPDIR:-/tmp}/quorvex-peers-build}
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DQUORVEX_TESTS=OFF >/dev/null
  cmake --build "$build" --target quorvex -j "${JOBS:-8}" >/dev/null
  export QUORVEX_CMAKE_LIB=$build/quorvex.so
fi
exec Rscript "$here/peers.R" "$@"
