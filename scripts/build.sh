#!/usr/bin/env bash
# Configures and builds into build/ (RelWithDebInfo, Ninja, ccache when present),
# with warnings as errors as ./test.sh does; SCRIVLET_WERROR=OFF turns that off.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

export CCACHE_BASEDIR="$(dirname "$root")"
export CCACHE_NOHASHDIR=true

jobs=${SCRIVLET_JOBS:-$(nproc)}
cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DSCRIVLET_WERROR="${SCRIVLET_WERROR:-ON}" >/dev/null
cmake --build "$root/build" --parallel "$jobs" "$@"
