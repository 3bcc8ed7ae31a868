#!/usr/bin/env bash
# Upload throughput of the socket handler against a plain curl POST of the same bytes, to an HTTPS
# server on 127.0.0.1.   bench/upload.sh [size-MB (200)]
# Needs a built tree (KELVANE_BUILD_DIR, default ./build) with the socket_upload and https_sink
# targets, curl and python3.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KELVANE_BUILD_DIR:-$root/build}
size_mb=${1:-200}
work=$(mktemp -d "${TMPDIR:-/tmp}/kelvane-bench-XXXXXX")
sink_pid=
cleanup() {
    exec 4>&- 2>/dev/null || true  # the sink serves until its input closes
    [ -z "$sink_pid" ] || wait "$sink_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

head -c "$((size_mb * 1024 * 1024))" /dev/urandom >"$work/package.pkg"
mkfifo "$work/in"
"$build/bench/https_sink" <"$work/in" >"$work/sink.out" &
sink_pid=$!
exec 4>"$work/in"
for _ in $(seq 100); do [ -s "$work/sink.out" ] && break; sleep 0.05; done
read -r port ca <"$work/sink.out"
url="https://127.0.0.1:$port/"

upload=(env "SSL_CERT_FILE=$ca" "$build/bench/socket_upload" "$url" "$work/package.pkg")
raw=(curl -s -S -f -o /dev/null --cacert "$ca" -H "Content-Type: application/octet-stream"
     --data-binary "@$work/package.pkg" "$url")
"${upload[@]}"

# Alternating runs, so that both see the same machine; the medians are compared.
printf '%q ' "${upload[@]}" >"$work/upload.cmd"
printf '%q ' "${raw[@]}" >"$work/raw.cmd"
python3 - "${RUNS:-5}" "$work/upload.cmd" "$work/raw.cmd" <<'PY'
import statistics, subprocess, sys, time
runs = int(sys.argv[1])
commands = {"socket handler": open(sys.argv[2]).read(), "curl POST": open(sys.argv[3]).read()}
times = {name: [] for name in commands}
for _ in range(runs):
    for name, cmd in commands.items():
        start = time.perf_counter()
        subprocess.run(["bash", "-c", cmd], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        times[name].append(time.perf_counter() - start)
medians = {name: statistics.median(t) for name, t in times.items()}
for name, t in times.items():
    print(f"{name}: median {medians[name]:.3f} s (min {min(t):.3f}, max {max(t):.3f})")
print(f"ratio {medians['socket handler'] / medians['curl POST']:.2f}")
PY
