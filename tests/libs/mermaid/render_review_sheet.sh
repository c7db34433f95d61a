#!/usr/bin/env bash
# Renders every example diagram in both themes to PNG, with an index page to
# look them over: tests/libs/mermaid/render_review_sheet.sh [OUTPUT_DIR]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../../.." && pwd)
output=${1:-$root/build/mermaid-review}

SCRIVLET_JOBS=${SCRIVLET_JOBS:-3} "$root/scripts/build.sh" --target mermaid_review_sheet >/dev/null
"$root/build/bench/mermaid_review_sheet" "$output" "$root"/tests/libs/mermaid/fixtures/*.mmd
