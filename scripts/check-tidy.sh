#!/usr/bin/env bash
# Runs clang-tidy with the checks in .clang-tidy over the C++ sources a change
# touches: those that differ from BASE (main by default) and the uncommitted
# ones; a changed header brings the source of the same name. Reads the flags
# from build/compile_commands.json, which scripts/build.sh writes. With
# --core it checks every source of the Qt-free layers instead: they parse no
# Qt headers, so the whole of them is checked in a minute or two.
#   scripts/check-tidy.sh [BASE | --core]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
base=${1:-main}
core_folders=(engine src/util src/io src/platform src/bigtext src/settings src/markup src/text)
commands="$root/build/compile_commands.json"
if [[ ! -f "$commands" ]]; then
  echo "No $commands: run scripts/build.sh first." >&2
  exit 2
fi
tidy=$(command -v clang-tidy-14 || command -v clang-tidy || true)
if [[ -z "$tidy" ]]; then
  echo "clang-tidy is not installed: run scripts/setup-deps.sh." >&2
  exit 2
fi

cd "$root"
if [[ "$base" == --core ]]; then
  changed=$(git ls-files "${core_folders[@]}" | grep -E '\.cpp$' || true)
else
  changed=$({
    git diff --name-only --diff-filter=d "$(git merge-base "$base" HEAD)"
    git ls-files --others --exclude-standard
  } | grep -E '\.(cpp|h)$' | sort -u || true)
fi

sources=()
for file in $changed; do
  source=${file%.h}
  source=${source%.cpp}.cpp
  # Only what the build compiles has flags to check with.
  if [[ -f "$source" ]] && grep -qF "\"file\": \"$root/$source\"" "$commands"; then
    sources+=("$source")
  fi
done
mapfile -t sources < <(printf '%s\n' "${sources[@]}" | sort -u | grep . || true)
if ((${#sources[@]} == 0)); then
  echo "No changed C++ sources."
  exit 0
fi

echo "clang-tidy: ${#sources[@]} files"
status=0
log=$(mktemp)
trap 'rm -f "$log"' EXIT
printf '%s\n' "${sources[@]}" |
  xargs -P "${SCRIVLET_JOBS:-$(nproc)}" -n 1 "$tidy" -p "$root/build" --quiet --warnings-as-errors='*' --extra-arg=-Wno-unknown-warning-option >"$log" 2>/dev/null || status=$?
grep -v '^[0-9]* warnings\? generated\.$' "$log" || true
exit "$status"
