#!/usr/bin/env bash
# Installs what is missing, builds everything with AddressSanitizer and UndefinedBehaviorSanitizer and runs
# every test: unit and HTTP tests through CTest, then the page tests in headless Chromium.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"
bash scripts/setup
cmake --preset dev -DCORVANE_WERROR=ON >/dev/null
cmake --build --preset dev -j"$(nproc)"
ctest --preset dev
if [ -x tests/web/run.sh ]; then
  tests/web/run.sh "$PWD/build/dev/bin"
fi
echo "All tests passed."
