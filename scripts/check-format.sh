#!/usr/bin/env bash
# Lists the project's C++ files that differ from .clang-format, one a line,
# and fails when there is one. With --fix it formats them in place instead.
# The version is pinned (scripts/setup-deps.sh installs it): another version
# formats some constructs differently.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
clang_format=clang-format-14

mode=check
if [[ "${1:-}" == "--fix" ]]; then
  mode=fix
elif (($#)); then
  echo "usage: $0 [--fix]" >&2
  exit 2
fi

if ! command -v "$clang_format" >/dev/null 2>&1; then
  echo "$clang_format is missing: run scripts/setup-deps.sh" >&2
  exit 2
fi

cd "$root"
if [[ $mode == fix ]]; then
  git ls-files -z -- '*.cpp' '*.h' | xargs -0 -r "$clang_format" --style=file -i
  exit 0
fi

# One process at a time, so that the diagnostics of two files never mix;
# each differing place is reported as "file:line:column: warning: ...".
differing=$(git ls-files -z -- '*.cpp' '*.h' \
  | xargs -0 -r "$clang_format" --style=file --dry-run 2>&1 \
  | sed -nE 's/^([^:]+):[0-9]+:[0-9]+: warning: code should be clang-formatted.*/\1/p' \
  | sort -u)
[[ -z "$differing" ]] && exit 0
printf '%s\n' "$differing"
exit 1
