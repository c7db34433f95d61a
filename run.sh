#!/usr/bin/env bash
# Installs what is missing, builds, and starts the editor with the given paths.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

"$root/scripts/setup-deps.sh"
"$root/scripts/build.sh" --target scrivlet
exec "$root/build/scrivlet" "$@"
