#!/usr/bin/env bash
# Load test of POST /api/verify with the 300-frame staged incident over loopback keep-alive connections.
# Usage: bench/verify_load.sh [seconds]   (builds the release preset first)
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
secs="${1:-15}"
cmake --preset release >/dev/null
cmake --build --preset release --target corvane corvane-lookup >/dev/null
work="$(mktemp -d)"
trap 'kill "${server:-0}" 2>/dev/null || true; rm -rf "$work"' EXIT
build/bin/corvane sample -o "$work/package.json" 2>/dev/null
port="$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])' 2>/dev/null || echo 18080)"
build/bin/corvane-lookup --registry "$work/registry.json" --port "$port" 2>/dev/null &
server=$!
for _ in $(seq 50); do curl -sf "http://127.0.0.1:$port/health" >/dev/null && break; sleep 0.1; done
cat > "$work/post.lua" <<LUA
local f = io.open("$work/package.json", "rb")
wrk.method = "POST"
wrk.body = f:read("*a")
f:close()
wrk.headers["Content-Type"] = "application/json"
LUA
echo "package: $(stat -c %s "$work/package.json") bytes; load: $(cut -d' ' -f1-3 /proc/loadavg)"
wrk -t2 -c4 -d"${secs}s" -s "$work/post.lua" "http://127.0.0.1:$port/api/verify"
