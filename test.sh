#!/usr/bin/env bash
# Installs what is missing, checks the format, builds with warnings as
# errors, checks the Qt-free layers with clang-tidy, and runs every test.
# The last line is ctest's summary.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

"$root/scripts/setup-deps.sh"
# A file that differs from .clang-format fails the run.
"$root/scripts/check-format.sh"
SCRIVLET_WERROR=ON "$root/scripts/build.sh"
# A clang-tidy finding in the Qt-free layers fails the run.
"$root/scripts/check-tidy.sh" --core

runtime_dir=$(mktemp -d)
log=$(mktemp)
trap 'rm -rf "$runtime_dir" "$log"' EXIT
chmod 700 "$runtime_dir"
export XDG_RUNTIME_DIR="$runtime_dir"
export QT_QPA_PLATFORM=offscreen

cd "$root/build"
status=0
ctest --output-on-failure --parallel "${SCRIVLET_JOBS:-$(nproc)}" --timeout 300 2>&1 | tee "$log" || status=$?
# ctest lists failed tests after its summary; repeat the summary last.
grep -E '^[0-9]+% tests passed' "$log" | tail -n 1 || true
exit "$status"
