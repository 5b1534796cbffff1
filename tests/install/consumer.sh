#!/usr/bin/env bash
# Installs the built tree into a fresh prefix, then builds and runs a C program
# through pkg-config and a C++ program through the CMake package against it.
set -euo pipefail
build=$1
prefix=$2
here=$(cd "$(dirname "$0")" && pwd)
rm -rf "$prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null

flags=${VEXARO_CONSUMER_FLAGS:-}
export PKG_CONFIG_PATH="$prefix/lib/pkgconfig"
${CC:-cc} -std=c11 -Wall -Werror $flags "$here/consumer.c" -o "$prefix/consumer_c" $(pkg-config --cflags --libs vexaro-analysis)
"$prefix/consumer_c"

cmake -S "$here/cmake_consumer" -B "$prefix/cmake_build" -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags" >/dev/null
cmake --build "$prefix/cmake_build" >/dev/null
"$prefix/cmake_build/consumer_cpp"
echo "consumers built and ran"
