#!/bin/sh
# Checks the format, builds what is out of date (Release, warnings as errors), then runs every
# test: CTest, then the sanitizer step. CMAKE_BUILD_PARALLEL_LEVEL sets the compilers at a time,
# CTEST_PARALLEL_LEVEL the tests at a time (each every core when it is not set).
set -e
cd "$(dirname "$0")/.."
./scripts/check-format.sh
./scripts/build.sh
tests="${CTEST_PARALLEL_LEVEL:-$(nproc)}"
ctest --test-dir build --output-on-failure -j"$tests"
# CTest once more with the C library's mathematical functions on their paths without FMA and
# AVX, as on an older x86-64: their results differ by processor (they are not correctly
# rounded), so a test that holds only on this machine's processor fails here, not on the next
# machine. The setting is for this pass alone.
GLIBC_TUNABLES=glibc.cpu.hwcaps=-AVX2,-FMA,-AVX512F,-AVX512DQ,-AVX512VL,-AVX512BW,-AVX512CD,-AVX \
  ctest --test-dir build --output-on-failure -j"$tests"
./scripts/sanitize.sh
