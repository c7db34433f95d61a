#!/usr/bin/env bash
# Runs clang-tidy with the checks in .clang-tidy over the C++ sources a change
# touches: those that differ from BASE (main by default) and the uncommitted
# ones; a changed header brings the source of the same name. Reads the flags
# from build/compile_commands.json, which scripts/build.sh writes. With
# --core it checks every source of the Qt-free layers instead: they parse no
# Qt headers, so the whole of them is checked in a minute or two. With --all
# it checks every source of the program and its libraries.
#   scripts/check-tidy.sh [BASE | --core | --all]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
base=${1:-main}
core_folders=(engine libs src/util src/io src/platform src/bigtext src/settings src/markup src/text)
all_folders=(engine src libs)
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
elif [[ "$base" == --all ]]; then
  changed=$(git ls-files "${all_folders[@]}" | grep -E '\.cpp$' || true)
else
  changed=$({
    git diff --name-only --diff-filter=d "$(git merge-base "$base" HEAD)"
    git ls-files --others --exclude-standard
  } | grep -E '\.(cpp|h)$' | sort -u || true)
fi

# Only what the build compiles has flags to check with.
declare -A compiled=()
while read -r file; do
  compiled[$file]=1
done < <(sed -n "s|^ *\"file\": \"$root/\(.*\)\",\?$|\1|p" "$commands")
sources=()
for file in $changed; do
  source=${file%.h}
  source=${source%.cpp}.cpp
  if [[ -n "${compiled[$source]:-}" ]]; then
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
# Only our own headers: the meta-object code that moc generates into build/
# follows Qt's rules, not ours.
printf '%s\n' "${sources[@]}" |
  xargs -P "${SCRIVLET_JOBS:-$(nproc)}" -n 1 "$tidy" -p "$root/build" --quiet --warnings-as-errors='*' \
    --header-filter="^$root/(src|engine|libs)/" --extra-arg=-Wno-unknown-warning-option >"$log" 2>/dev/null || status=$?
grep -v '^[0-9]* warnings\? generated\.$' "$log" || true
exit "$status"
