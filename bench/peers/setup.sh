#!/usr/bin/env bash
# Installs the editors that bench/peers/peers.py compares the editor with,
# and python3 for the driver itself. Run as root, on demand: the project's
# build and tests never need these.
set -euo pipefail
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends vim nano kakoune micro python3 >/dev/null
for tool in vim nano kak micro python3; do
  command -v "$tool" >/dev/null || { echo "setup: $tool is still missing" >&2; exit 1; }
done
echo "setup: vim, nano, kakoune and micro are installed"
