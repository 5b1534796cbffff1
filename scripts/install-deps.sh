#!/usr/bin/env bash
# Installs what the build needs and the machine lacks, from Debian's packages:
# the compiler, CMake, make, pkg-config, GSL, GoogleTest, Google Benchmark,
# nlohmann-json (the tool's JSON report), zlib (its compressed field
# picture), libpng (the tests read the picture back; the field reader reads
# PNG; --mask writes it), cfitsio and libtiff (the field readers of FITS and
# TIFF; --mask and --clean write them), fast_float
# (header-only; the loader falls back to std::from_chars without it) and
# rsvg-convert (the tests render the plot), and Python's headers, numpy,
# pybind11 and pytest (the Python module and its tests), Dask's distributed
# and pandas (vexaro.dask), astropy and Pillow (the readers' tests write
# FITS, PNG and TIFF frames with them), venv, pip and setuptools (its pip install,
# tested) and scipy (its benchmark's peer);
# with the argument `checks`, also clang with its runtime libraries (libFuzzer
# and the sanitizers), llvm (the symbolizer of the sanitizers' reports) and
# valgrind, for the fuzz targets and the memory checks.
# Does nothing when everything is there; uses sudo when not run as root.
set -euo pipefail

packages=(g++ cmake make pkg-config libgsl-dev libgtest-dev libbenchmark-dev nlohmann-json3-dev zlib1g-dev libpng-dev libcfitsio-dev libtiff-dev libfast-float-dev librsvg2-bin python3-dev python3-numpy pybind11-dev python3-pybind11 python3-pytest python3-dask python3-distributed python3-pandas python3-astropy python3-pil python3-venv python3-pip python3-setuptools python3-scipy)
if [ "${1:-}" = checks ]; then packages+=(clang libclang-rt-dev llvm valgrind); fi
missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "installing: ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then sudo=(); else sudo=(sudo); fi
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
