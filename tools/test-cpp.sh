#!/usr/bin/env bash
# Builds the library and its tests at -O0, -O2, -O3 -march=native, under
# AddressSanitizer + UndefinedBehaviorSanitizer and under ThreadSanitizer,
# runs the tests in each, and checks that every build, and the threaded
# routines on several threads, give the same output bits on the bundled data.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${QUORVEX_BUILD_ROOT:-$root/build}
jobs=${JOBS:-$(nproc)}

configs=(
  "O0|-DCMAKE_BUILD_TYPE=Debug"
  "O2|-DCMAKE_BUILD_TYPE=RelWithDebInfo"
  "native|-DCMAKE_BUILD_TYPE=Release -DQUORVEX_NATIVE=ON -DQUORVEX_BENCHMARKS=ON"
  "sanitize|-DCMAKE_BUILD_TYPE=Debug -DQUORVEX_SANITIZE=ON"
  "tsan|-DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVEX_TSAN=ON"
)

for entry in "${configs[@]}"; do
  name=${entry%%|*}
  flags=${entry#*|}
  echo "== C++ build $name ($flags)"
  # shellcheck disable=SC2086
  cmake -S "$root" -B "$out/$name" $flags >/dev/null
  cmake --build "$out/$name" -j "$jobs"
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 TSAN_OPTIONS=halt_on_error=1 \
    ctest --test-dir "$out/$name" --output-on-failure -j "$jobs"
  # Once more with the library choosing the plain copies, so that every
  # test through the entry points runs eight lanes on any processor.
  case "$name" in
    O0|O2|native)
      echo "== C++ build $name, the plain copies chosen (QUORVEX_COPIES=plain)"
      QUORVEX_COPIES=plain ctest --test-dir "$out/$name" --output-on-failure -j "$jobs" ;;
  esac
done

# Which copies of the lanes ran here: those of a set this processor lacks
# are skipped, and the plain ones stand in for their lane counts.
copies=$("$out/O2/tests/cpp/quorvex_engine_tests" --gtest_filter='ChosenTable.*')
if grep -q 'AVX-512: ran' <<<"$copies"; then
  echo "AVX-512 copies: ran"
else
  echo "AVX-512 copies: skipped: no AVX-512 on this processor; the plain 8-lane copies ran"
fi
if grep -q 'AVX2: ran' <<<"$copies"; then
  echo "AVX2 copies: ran"
else
  echo "AVX2 copies: skipped: no AVX2 on this processor; the plain copies ran"
fi
if grep 'plain' <<<"$copies" | grep -qv ': ran'; then
  echo "a plain copy did not run:"; grep 'plain' <<<"$copies"; exit 1
fi

echo "== same bits in every build"
# Besides the bundled data, a wider table (270 rows, 21 predictors, 3
# responses) reaches every blocking path of the kernels.
awk 'BEGIN { srand(7); printf "x1"; for (j = 2; j <= 24; j++) printf ";x%d", j; print "";
             for (i = 0; i < 270; i++) { printf "%.17g", rand() - 0.5;
               for (j = 2; j <= 24; j++) printf ";%.17g", rand() - 0.5; print "" } }' \
  >"$out/wide.csv"
ref=""
for entry in "${configs[@]}"; do
  name=${entry%%|*}
  {
    "$out/$name/quorvex_bitdump" "$root/data/linnerud.csv" 3 3
    "$out/$name/quorvex_bitdump" "$out/wide.csv" 21 4
  } >"$out/$name/dump.bits"
  for threads in 2 5; do
    {
      "$out/$name/quorvex_bitdump" "$root/data/linnerud.csv" 3 3 "$threads"
      "$out/$name/quorvex_bitdump" "$out/wide.csv" 21 4 "$threads"
    } >"$out/$name/dump-$threads.bits"
    if ! cmp -s "$out/$name/dump.bits" "$out/$name/dump-$threads.bits"; then
      echo "build $name on $threads threads gives other bits than on one:"
      diff "$out/$name/dump.bits" "$out/$name/dump-$threads.bits" | head -20
      exit 1
    fi
  done
  QUORVEX_COPIES=plain "$out/$name/quorvex_bitdump" "$root/data/linnerud.csv" 3 3 4 >"$out/$name/dump-plain.bits"
  QUORVEX_COPIES=plain "$out/$name/quorvex_bitdump" "$out/wide.csv" 21 4 4 >>"$out/$name/dump-plain.bits"
  if ! cmp -s "$out/$name/dump.bits" "$out/$name/dump-plain.bits"; then
    echo "build $name with the plain copies gives other bits than with the widest:"
    diff "$out/$name/dump.bits" "$out/$name/dump-plain.bits" | head -20
    exit 1
  fi
  if [ -z "$ref" ]; then
    ref=$name
  elif ! cmp -s "$out/$ref/dump.bits" "$out/$name/dump.bits"; then
    echo "build $name gives other bits than build $ref:"
    diff "$out/$ref/dump.bits" "$out/$name/dump.bits" | head -20
    exit 1
  fi
done
echo "same bits in builds: ${configs[*]%%|*}, and with the plain copies in each"
