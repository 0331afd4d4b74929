#!/usr/bin/env bash
# Installs the Debian packages listed in tools/debian-packages.txt that are
# missing. Only root installs; anyone else is told the exact command to run.
# Also unpacks the script packages the build bundles (see below).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
mapfile -t wanted < <(grep -v '^\s*#' "$here/debian-packages.txt" | grep -v '^\s*$')

# Script packages the build bundles but must not install (Debian makes them
# depend on another runtime): their .deb is fetched and unpacked into
# .cache/debian/<package>/, which the build reads. One per line.
unpacked=(node-acorn)
cache="$here/../.cache/debian"
for pkg in "${unpacked[@]}"; do
  [[ -f "$cache/$pkg/.complete" ]] && continue
  echo "vorn: fetching and unpacking $pkg into .cache/debian/$pkg"
  tmp=$(mktemp -d)
  trap 'rm -rf "$tmp"' EXIT
  # A fresh machine may have no package lists yet: refresh them once (root
  # only) and try again before giving up.
  if ! (cd "$tmp" && apt-get download -qq "$pkg" 2>/dev/null); then
    [[ $(id -u) -eq 0 ]] && apt-get update -qq
    (cd "$tmp" && apt-get download -qq "$pkg")
  fi
  rm -rf "$cache/$pkg"
  mkdir -p "$cache/$pkg"
  dpkg-deb -x "$tmp"/"$pkg"_*.deb "$cache/$pkg"
  touch "$cache/$pkg/.complete"
  rm -rf "$tmp"
  trap - EXIT
done

missing=()
for pkg in "${wanted[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$pkg")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

if [[ $(id -u) -ne 0 ]]; then
  echo "vorn: these Debian packages are missing: ${missing[*]}" >&2
  echo "vorn: install them as root, then run make again:" >&2
  echo "  sudo apt-get install -y ${missing[*]}" >&2
  exit 1
fi

echo "vorn: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}"
