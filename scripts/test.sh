#!/bin/sh
# Builds what is out of date, with warnings as errors, then runs every test.
set -e
cd "$(dirname "$0")/.."
./scripts/check-format.sh
if [ -f build/CMakeCache.txt ]; then
  cmake -S . -B build -DWARNINGS_AS_ERRORS=ON > /dev/null
else
  # Optimised as RelWithDebInfo, without the debug information: the tests do not need it
  # and it costs a good part of the build's time.
  cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DWARNINGS_AS_ERRORS=ON \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -DNDEBUG"
fi
cmake --build build -j"$(nproc)"
ctest --test-dir build --output-on-failure -j"$(nproc)"
./scripts/sanitize.sh
