#!/usr/bin/env bash
# Installs pellacor and runs a short session against the loopback line server.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
ensure_venv
install_tools
install_module
cd "$repo_root/examples"
"$venv/bin/python" session.py
