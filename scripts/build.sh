#!/bin/sh
# Configures build/ once (Release: -O3 -DNDEBUG, warnings as errors, Ninja) and builds what is
# out of date. The packaged units land in build/fmu/. CMAKE_BUILD_PARALLEL_LEVEL sets the
# compilers at a time (every core when it is not set).
set -e
cd "$(dirname "$0")/.."
if [ ! -f build/CMakeCache.txt ]; then
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DWARNINGS_AS_ERRORS=ON
fi
cmake --build build -j"${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
