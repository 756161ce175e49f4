#!/bin/sh
# Installs the Debian packages this project builds and tests with. Safe to run again.
set -e
packages="build-essential cmake pkg-config libgtest-dev libgmock-dev libbenchmark-dev \
  libexpat1-dev liblapack-dev libblas-dev libopenblas0-pthread libsundials-dev libf2c2-dev zip unzip \
  clang clang-format libclang-rt-14-dev ninja-build locales"
missing=""
for p in $packages; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
if [ -n "$missing" ]; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq $missing
fi
