#!/usr/bin/env bash
# Prints the address of the Debian archive that this machine's apt sources use:
#   scripts/debian-archive.sh [APT_DIR [CODENAME]]
# APT_DIR defaults to /etc/apt (its sources.list and sources.list.d/*.list and
# *.sources, one-line and deb822 forms); CODENAME to this machine's Debian release.
#
# The archive is the enabled source whose suite is the release itself (not its
# -security, -updates or -backports suites) and whose components include main,
# signed by Debian's archive keyring or by the system's keyrings. Repositories of
# other vendors sign with keyrings of their own; where several sources remain, one
# whose path ends in /debian wins, as Debian's mirrors are laid out.
set -euo pipefail

aptDir=${1:-/etc/apt}
codename=${2:-}

if [ -z "$codename" ] && [ -r /etc/os-release ]; then
    codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
fi

[ -n "$codename" ] || { echo "debian-archive: the Debian release of this machine is unknown" >&2; exit 1; }

files=()
[ -f "$aptDir/sources.list" ] && files+=("$aptDir/sources.list")
for f in "$aptDir"/sources.list.d/*.list "$aptDir"/sources.list.d/*.sources; do
    [ -f "$f" ] && files+=("$f")
done

uri=""
if [ ${#files[@]} -gt 0 ]; then
    uri=$(awk -v codename="$codename" '
        function trim(s) { sub(/^[ \t]+/, "", s); sub(/[ \t\r]+$/, "", s); return s }

        # One candidate per source: the first of its URIs, ranked.
        function consider(types, uris, suites, components, signedBy, enabled,    n, i, t, s, c, u, hasType, hasSuite, hasMain, rank) {
            if (tolower(enabled) == "no" || enabled == "false") return
            n = split(types, t, /[ \t]+/); hasType = 0
            for (i = 1; i <= n; ++i) if (t[i] == "deb" || t[i] == "deb-src") hasType = 1
            n = split(suites, s, /[ \t]+/); hasSuite = 0
            for (i = 1; i <= n; ++i) if (s[i] == codename) hasSuite = 1
            n = split(components, c, /[ \t]+/); hasMain = 0
            for (i = 1; i <= n; ++i) if (c[i] == "main") hasMain = 1
            if (! hasType || ! hasSuite || ! hasMain) return

            # A keyring of its own (a file other than Debian'"'"'s, or a key written in place) is another vendor'"'"'s.
            if (signedBy != "" && signedBy !~ /^\/usr\/share\/keyrings\/debian-archive-[^ \/]*\.(gpg|asc|pgp)$/) return

            split(trim(uris), u, /[ \t]+/)
            if (u[1] !~ /^(https?|ftp|file|mirror\+[a-z]+):/) return

            rank = (u[1] ~ /\/debian\/?$/) ? 2 : 1
            if (rank > bestRank) { bestRank = rank; best = u[1] }
        }

        function flushStanza() {
            if (inStanza) consider(f["types"], f["uris"], f["suites"], f["components"], trim(f["signed-by"]), trim(f["enabled"]))
            delete f; inStanza = 0; lastKey = ""
        }

        BEGIN { bestRank = 0 }

        FNR == 1 { flushStanza(); deb822 = (FILENAME ~ /\.sources$/) }

        # deb822: stanzas of "Key: value" lines, continued by lines that start with a space.
        deb822 {
            line = $0
            sub(/\r$/, "", line)
            if (line ~ /^#/) next
            if (line ~ /^[ \t]*$/) { flushStanza(); next }
            if (line ~ /^[ \t]/) { if (lastKey != "") f[lastKey] = f[lastKey] " " trim(line); next }
            key = tolower(line); sub(/:.*/, "", key)
            value = line; sub(/^[^:]*:/, "", value)
            f[key] = trim(value); lastKey = key; inStanza = 1
            next
        }

        # One-line form: deb [options] uri suite component...
        {
            line = $0
            sub(/#.*/, "", line)
            n = split(trim(line), w, /[ \t]+/)
            if (n < 4 || (w[1] != "deb" && w[1] != "deb-src")) next
            i = 2; signedBy = ""
            if (w[2] ~ /^\[/) {
                for (; i <= n; ++i) {
                    option = w[i]; gsub(/[\[\]]/, "", option)
                    if (option ~ /^signed-by=/) { signedBy = option; sub(/^signed-by=/, "", signedBy) }
                    if (w[i] ~ /\]$/) { ++i; break }
                }
            }
            if (i + 2 > n) next
            components = ""
            for (k = i + 2; k <= n; ++k) components = components " " w[k]
            consider(w[1], w[i], w[i + 1], components, signedBy, "yes")
        }

        END { flushStanza(); if (best != "") print best }
    ' "${files[@]}")
fi

[ -n "$uri" ] || { echo "debian-archive: no source in $aptDir is Debian's archive for $codename with main" >&2; exit 1; }
echo "$uri"
