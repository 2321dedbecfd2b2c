#!/usr/bin/env bash
# Installs those of the named Debian packages that are missing (idempotent):
#   scripts/debian-packages.sh WHO PACKAGE...
# WHO names the caller in what it prints. Uses sudo unless run as root. apt-get
# waits its turn for the package manager's locks (scripts/machine-apt.sh).
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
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
$SUDO "$here/machine-apt.sh" "$who" update -qq
$SUDO env DEBIAN_FRONTEND=noninteractive "$here/machine-apt.sh" "$who" install -y -qq --no-install-recommends "${missing[@]}"
