#!/bin/sh
# Builds one benchmark in a Release tree (build-release/) and runs it:
#   ./bench/run.sh ostrand [benchmark flags...]
# The names are the folders of bench/ that hold a CMakeLists.txt. Every benchmark repeats
# its runs (five by default, --benchmark_repetitions=N to change; the vehicle benchmark three)
# and reports medians. CMAKE_BUILD_PARALLEL_LEVEL sets the compilers at a time (3 when it is
# not set).
set -e
cd "$(dirname "$0")/.."
if [ $# -lt 1 ] || [ ! -f "bench/$1/CMakeLists.txt" ]; then
  echo "usage: $0 <benchmark> [flags]; benchmarks:" \
    $(for f in bench/*/CMakeLists.txt; do basename "$(dirname "$f")"; done) >&2
  exit 2
fi
name=$1
shift
if [ ! -f build-release/CMakeCache.txt ]; then
  cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release > /dev/null
fi
cmake --build build-release -j"${CMAKE_BUILD_PARALLEL_LEVEL:-3}" --target "${name}_bench"
exec "build-release/bench/$name/${name}_bench" "$@"
