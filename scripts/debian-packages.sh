#!/usr/bin/env bash
# Installs those of the named Debian packages that are missing (idempotent):
#   scripts/debian-packages.sh WHO PACKAGE...
# WHO names the caller in what it prints. Uses sudo unless run as root.
set -euo pipefail

who=$1
shift

missing=()
for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

[ ${#missing[@]} -gt 0 ] || exit 0

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"

echo "$who: installing ${missing[*]}"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
