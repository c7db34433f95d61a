#!/usr/bin/env bash
# Renders formula_sheet.txt to a PNG for a side-by-side look against typeset TeX.
#   tests/libs/texmath/render_sheet.sh [out.png]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../../.." && pwd)
out=${1:-"$root/build/formula_sheet.png"}
"$root/scripts/build.sh" --target texmath_sheet >/dev/null
"$root/build/tests/libs/texmath/texmath_sheet" "$root/tests/libs/texmath/formula_sheet.txt" "$out" 24
echo "$out"
