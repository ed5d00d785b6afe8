#!/usr/bin/env bash
# Sets everything up, builds Norvale and opens its window.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DNORVALE_BUILD_TESTS=OFF
cmake --build build -j "$(nproc)" --target norvale
exec ./build/ui/norvale "$@"
