#!/usr/bin/env bash
# Installs what is missing, builds the optimised programs and starts the application.
# Until the desktop window lands, the application is the plain lookup server on 127.0.0.1:8080
# (extra arguments are passed to it, for example --port 9000 or --registry FILE).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"
SKIP_NPM=1 bash scripts/setup
cmake --preset release >/dev/null
cmake --build --preset release -j"$(nproc)"
exec build/bin/corvane-lookup "$@"
