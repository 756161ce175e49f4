#!/bin/sh
# Checks the format, builds what is out of date (Release, warnings as errors), then runs every
# test: CTest, then the sanitizer step.
set -e
cd "$(dirname "$0")/.."
./scripts/check-format.sh
./scripts/build.sh
ctest --test-dir build --output-on-failure -j"$(nproc)"
./scripts/sanitize.sh
