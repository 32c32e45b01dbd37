#!/usr/bin/env bash
# Measures the peak memory of `ci log` on a job log larger than 100 MB: a
# local HTTP server sends the log in chunks (with Latin-1 bytes, as GitLab
# keeps them), velkran streams it to a file, and the peak resident size of
# the velkran process is printed with the byte counts.
#
#   bash bench/ci_log_memory.sh [MEGABYTES]
#
# Needs build/velkran and python3.
set -euo pipefail
cd "$(dirname "$0")/.."
megabytes=${1:-120}
bin=$PWD/build/velkran
[ -x "$bin" ] || { echo "build/velkran is missing: run the set-up first" >&2; exit 1; }

tmp=$(mktemp -d)
server_pid=""
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT
export HOME=$tmp/home GIT_CONFIG_NOSYSTEM=1 NO_COLOR=1 NO_PROXY='*' GITLAB_TOKEN=bench
mkdir -p "$HOME"

cat > "$tmp/server.py" <<'EOF'
import http.server, sys

CHUNK = (b"step \xe9t\xe9 " + b"x" * 1000 + b"\n") * 64  # about 64 KiB, Latin-1 bytes included
total = int(sys.argv[1]) * 1024 * 1024

class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    def do_GET(self):
        self.send_response(200)
        self.send_header("Content-Type", "text/plain")
        self.send_header("Transfer-Encoding", "chunked")
        self.end_headers()
        sent = 0
        while sent < total:
            piece = CHUNK[: total - sent]
            self.wfile.write(b"%x\r\n" % len(piece) + piece + b"\r\n")
            sent += len(piece)
        self.wfile.write(b"0\r\n\r\n")
    def log_message(self, *args):
        pass

server = http.server.HTTPServer(("127.0.0.1", 0), Handler)
print(server.server_address[1], flush=True)
server.handle_request()
EOF
python3 "$tmp/server.py" "$megabytes" > "$tmp/port" &
server_pid=$!
for _ in $(seq 50); do [ -s "$tmp/port" ] && break; sleep 0.1; done
port=$(cat "$tmp/port")

git init -q "$tmp/work"
git -C "$tmp/work" remote add origin "http://127.0.0.1:$port/group/root.git"

/usr/bin/time -f "%M" -o "$tmp/rss" "$bin" -C "$tmp/work" ci log 1 > "$tmp/log"
echo "log bytes expected: $((megabytes * 1024 * 1024))"
echo "log bytes written:  $(stat -c %s "$tmp/log")"
echo "peak resident size: $(cat "$tmp/rss") KiB"
