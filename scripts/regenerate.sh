#!/usr/bin/env bash
# Writes every text of the repository that the stub writer pellacor_stubgen
# makes from the tables anew: docs/reference.md and the generated parts of
# README.md (tools/generated_texts.py says which and where). Run it after a
# change to the command table, the value classes, the constants or the
# client's declaration; the suite fails until it has run.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
ensure_venv
stubgen=$(build_stubgen)
"$venv/bin/python" "$repo_root/tools/generated_texts.py" "$stubgen" write
