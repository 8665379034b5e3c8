#!/usr/bin/env bash
# Page tests: starts a real corvane-lookup on a free loopback port with a temporary registry, runs every
# *.test.js in headless Chromium against it, and stops the server.
#   tests/web/run.sh [BIN_DIR [TEST_FILE...]]   (default: build/dev/bin and every tests/web/*.test.js)
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
bin=$(cd "${1:-$here/../../build/dev/bin}" && pwd)
shift || true

for program in corvane-lookup corvane; do
  if [ ! -x "$bin/$program" ]; then
    echo "tests/web: no $program in $bin" >&2
    exit 1
  fi
done
if [ ! -d "$here/node_modules/playwright-core" ]; then
  echo "tests/web: playwright-core is not installed; run scripts/setup (or npm install in tests/web)" >&2
  exit 1
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/corvane-web.XXXXXX")
server_pid=""
cleanup() {
  if [ -n "$server_pid" ] && kill -0 "$server_pid" 2>/dev/null; then
    kill "$server_pid"
    wait "$server_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

node "$here/fixtures.js" "$work/fixtures" "$bin"

port=$(node -e 'const s = require("net").createServer(); s.listen(0, "127.0.0.1", () => { console.log(s.address().port); s.close(); });')
"$bin/corvane-lookup" --registry "$work/fixtures/registry.json" --host 127.0.0.1 --port "$port" >"$work/server.log" 2>&1 &
server_pid=$!

base="http://127.0.0.1:$port"
for _ in $(seq 1 100); do
  if node -e 'fetch(process.argv[1]).then((r) => process.exit(r.ok ? 0 : 1), () => process.exit(1))' "$base/health"; then
    break
  fi
  if ! kill -0 "$server_pid" 2>/dev/null; then
    echo "tests/web: corvane-lookup exited:" >&2
    cat "$work/server.log" >&2
    exit 1
  fi
  sleep 0.2
done

files=()
for f in "$@"; do files+=("$here/$(basename "$f")"); done
[ ${#files[@]} -gt 0 ] || files=("$here"/*.test.js)

status=0
CORVANE_BASE_URL="$base" CORVANE_FIXTURES="$work/fixtures/fixtures.json" \
  node --test --test-concurrency=1 "${files[@]}" || status=$?
if [ "$status" -ne 0 ]; then
  echo "tests/web: server log:" >&2
  tail -n 40 "$work/server.log" >&2
fi
exit "$status"
