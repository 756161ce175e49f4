#!/bin/sh
# Installs the Debian packages, then configures and builds everything into build/.
# The packaged units land in build/fmu/.
set -e
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
./scripts/build.sh
