#!/usr/bin/env bash
# The one list of system packages Scrivlet builds and runs with.
# Idempotent: installs only what is missing and says nothing when all is there.
set -euo pipefail

packages=(
  build-essential cmake ninja-build ccache pkg-config
  qt6-base-dev qt6-svg-dev qt6-image-formats-plugins qt6-qpa-plugins qt6-translations-l10n libqscintilla2-qt6-dev
  libonig-dev libcmark-gfm-dev libcmark-gfm-extensions-dev libuchardet-dev libicu-dev
  nlohmann-json3-dev libspdlog-dev libfmt-dev libexpected-dev libpcre2-dev libssl-dev
  librsvg2-dev libharfbuzz-dev libfreetype-dev libgraphviz-dev libyaml-cpp-dev libyaml-dev libtomlplusplus-dev
  fonts-lmodern fonts-noto-cjk fonts-noto-color-emoji
  libgtest-dev libgmock-dev libbenchmark-dev xvfb xdotool
  qt6-base-private-dev
  libx11-dev libxtst-dev libxdamage-dev libxfixes-dev xvfb xdotool xauth
  poppler-utils xdg-utils
  clang-format-14 clang-tidy-14
  nodejs
)

sudo_cmd=()
[[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)

missing=()
for package in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$package")
done

if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# Debian's nodejs package brings npm on these machines; the separate npm
# package conflicts with it, so it is only a fallback.
if ! command -v npm >/dev/null 2>&1; then
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq npm >/dev/null
fi

# Grammar data for the code colouring, pinned by package-lock.json.
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
if [[ -f "$root/package-lock.json" ]]; then
  stamp="$root/node_modules/.scrivlet-lock"
  if ! cmp -s "$root/package-lock.json" "$stamp" 2>/dev/null; then
    (cd "$root" && npm ci --no-audit --no-fund --loglevel=error >/dev/null)
    cp "$root/package-lock.json" "$stamp"
  fi
fi
