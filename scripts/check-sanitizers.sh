#!/usr/bin/env bash
# Builds everything with sanitizers and runs the whole test suite there.
#   scripts/check-sanitizers.sh address   ASan and UBSan, in build-asan/
#   scripts/check-sanitizers.sh thread    TSan, in build-tsan/
# Further arguments go to ctest (for example -R engine).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
kind=${1:-address}
shift || true
case "$kind" in
  address) build="$root/build-asan" ;;
  thread) build="$root/build-tsan" ;;
  *) echo "usage: $0 address|thread [ctest arguments]" >&2; exit 2 ;;
esac

"$root/scripts/setup-deps.sh"
export CCACHE_BASEDIR="$(dirname "$root")"
export CCACHE_NOHASHDIR=true
jobs=${SCRIVLET_JOBS:-$(nproc)}
# Set before building too: test discovery runs the test programs.
# Qt and the other system libraries are not instrumented; leaks inside them
# are not ours to fix, so only errors in the program's own memory count.
# Bus errors on mapped files are the program's own to handle.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=1:handle_sigbus=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1:suppressions=$root/scripts/ubsan-suppressions.txt}
# Qt is not built with TSan either: what the C library does for it is not
# watched (the executor tells TSan what Qt's queues order). The memmem
# wrapper checks the whole rest of the text at every match, which makes a
# replace-all of a byte in a few megabytes run for twenty minutes.
export TSAN_OPTIONS=${TSAN_OPTIONS:-second_deadlock_stack=1:handle_sigbus=0:ignore_noninstrumented_modules=1:intercept_memmem=0}

# Light optimisation and line tables only: a full debug build of the tree
# takes about 12 GB, while stacks need no more than file and line.
flags="-O1 -g1 -DNDEBUG"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSCRIVLET_SANITIZE="$kind" \
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="$flags" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$flags" >/dev/null
cmake --build "$build" --parallel "$jobs"

runtime_dir=$(mktemp -d)
trap 'rm -rf "$runtime_dir"' EXIT
chmod 700 "$runtime_dir"
export XDG_RUNTIME_DIR="$runtime_dir"
export QT_QPA_PLATFORM=offscreen
cd "$build"
ctest --output-on-failure --parallel "$jobs" --timeout 900 "$@"
