#!/bin/sh
# Fails when a C or C++ file of the tree is not formatted as .clang-format says.
# Reformat with: git ls-files '*.c' '*.cpp' '*.h' | xargs clang-format -i
set -e
cd "$(dirname "$0")/.."
git ls-files -z '*.c' '*.cc' '*.cpp' '*.h' '*.hpp' | xargs -0 -n 50 -P "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" clang-format --dry-run --Werror
echo "format: every C and C++ file is formatted"
