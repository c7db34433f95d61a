#!/usr/bin/env bash
# Builds the fuzz targets with clang, libFuzzer, ASan and UBSan into
# build-fuzz/ and runs each for a while.
#   scripts/fuzz.sh [seconds per target] [target ...]   (default 30 s, all)
# New inputs go to build-fuzz/corpus/<target>/; crashes to
# build-fuzz/crashes/<target>/. Copy a reproducer into fuzz/corpus/<target>/
# once it is fixed, so the normal test run replays it.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="$root/build-fuzz"
seconds=${1:-30}
shift || true

sudo_cmd=()
[[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
# clang and its runtime libraries are needed here only, not by the normal build.
for package in clang libclang-rt-dev; do
  if [[ $(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true) != "install ok installed" ]]; then
    "${sudo_cmd[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends clang libclang-rt-dev >/dev/null
    break
  fi
done

"$root/scripts/setup-deps.sh"
export CCACHE_BASEDIR="$(dirname "$root")"
export CCACHE_NOHASHDIR=true
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSCRIVLET_FUZZ=ON >/dev/null

targets=("$@")
if ((${#targets[@]} == 0)); then
  for corpus in "$root"/fuzz/corpus/*/; do
    targets+=("$(basename "$corpus")")
  done
fi
cmake --build "$build" --parallel "${SCRIVLET_JOBS:-$(nproc)}" --target "${targets[@]/#/fuzz_}"

export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$root/fuzz/lsan.supp}
status=0
for target in "${targets[@]}"; do
  corpus="$build/corpus/$target"
  crashes="$build/crashes/$target"
  mkdir -p "$corpus" "$crashes"
  echo "== $target (${seconds}s)"
  "$build/fuzz/fuzz_$target" "$corpus" "$root/fuzz/corpus/$target" -max_total_time="$seconds" \
    -max_len=65536 -timeout=10 -rss_limit_mb=4096 -artifact_prefix="$crashes/" -print_final_stats=1 \
    2>"$build/fuzz-$target.log" || { status=1; echo "   found a fault: see $build/fuzz-$target.log and $crashes"; }
  grep -E '^stat::number_of_executed_units|^#[0-9]+.*DONE' "$build/fuzz-$target.log" | tail -n 2 || true
done
exit "$status"
