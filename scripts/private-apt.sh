#!/usr/bin/env bash
# Runs apt-get on a private configuration, leaving the machine's own untouched:
#   scripts/private-apt.sh DIR APT-GET-ARGS...
# DIR holds its sources.list, lists, status and cache. Downloads land in the
# current folder; apt-get runs as the caller, without a sandbox user.
set -euo pipefail

apt=$1
shift

exec apt-get \
    -o "Dir::Etc::SourceList=$apt/sources.list" \
    -o "Dir::Etc::SourceParts=/dev/null" \
    -o "Dir::State::Lists=$apt/lists" \
    -o "Dir::State::Status=$apt/status" \
    -o "Dir::Cache=$apt/cache" \
    -o "Debug::NoLocking=1" \
    -o "APT::Sandbox::User=root" \
    "$@"
