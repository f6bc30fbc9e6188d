#!/usr/bin/env bash
# Installs, from Debian's packages, whichever of the named packages this
# machine lacks, without the packages they merely recommend.  Runs apt-get
# only when something is missing.
#   tools/install-deps.sh cpp       compiler, CMake, GoogleTest, Google Benchmark
#   tools/install-deps.sh r         R, its development files, cli and parallelly (enough to
#                                   install the package: tools/run-demo)
#   tools/install-deps.sh r-tests   testthat, pls and broom, for the R tests; future,
#                                   future.batchtools and progressr, for the tests of the
#                                   future executor
#   tools/install-deps.sh r-check   what R CMD check --as-cran uses: knitr and
#                                   markdown for the vignette, pandoc for NEWS.md,
#                                   LaTeX for the PDF manual, qpdf, tidy, file
#   tools/install-deps.sh bench     scikit-learn (the peers benchmark)
set -euo pipefail

packages=()
for group in "$@"; do
  case "$group" in
    cpp) packages+=(g++ make cmake libgtest-dev libbenchmark-dev) ;;
    r) packages+=(r-base-core r-base-dev r-cran-cli r-cran-parallelly) ;;
    r-tests) packages+=(r-cran-testthat r-cran-pls r-cran-broom r-cran-future
                        r-cran-future.batchtools r-cran-progressr) ;;
    r-check) packages+=(r-cran-knitr r-cran-markdown pandoc texlive-latex-base
                        texlive-fonts-recommended qpdf tidy file) ;;
    bench) packages+=(python3-sklearn) ;;
    *) echo "install-deps: unknown group '$group' (cpp, r, r-tests, r-check, bench)" >&2; exit 2 ;;
  esac
done

missing=()
for pkg in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { echo "install-deps: need root or sudo to install: ${missing[*]}" >&2; exit 1; }
  sudo=sudo
fi
echo "install-deps: installing ${missing[*]}" >&2
$sudo apt-get update
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
