#!/usr/bin/env bash
# The shared library must export exactly its nineteen routines (the eleven,
# their two threaded forms, the two segment routines, the whole-model routine
# and the three missing-cell routines) and leave the two host services for the process that loads it.
set -euo pipefail
lib=${1:?usage: check-exports.sh path/to/quorvex.so}

expected="boucle bouclecv bouclef bouclem bouclemf bouclen bouclenp bouclep boucler bouclew colSums matmoins multmat multmat2 multpp multpps multppsc multsom scoresm"
defined=$(nm -D --defined-only "$lib" | awk '$2 ~ /^[TWDBVRi]$/ {print $3}' | sed 's/@.*//' | LC_ALL=C sort | tr '\n' ' ' | sed 's/ $//')
if [ "$defined" != "$expected" ]; then
  echo "exported: $defined"
  echo "expected: $expected"
  exit 1
fi
undefined=$(nm -D --undefined-only "$lib" | awk '{print $2}')
for sym in R_pow R_CheckUserInterrupt; do
  grep -qx "$sym" <<<"$undefined" || { echo "$sym is not left undefined for the host"; exit 1; }
done
echo "exports ok: $expected; host provides R_pow R_CheckUserInterrupt"
