#!/usr/bin/env bash
# Upload throughput of the socket handler against a plain curl POST of the same bytes, to an HTTPS
# server on 127.0.0.1.   bench/upload.sh [size-MB (200)]
# Needs a built tree (KELVANE_BUILD_DIR, default ./build) with the socket_upload and https_sink
# targets, curl and python3.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KELVANE_BUILD_DIR:-$root/build}
size_mb=${1:-200}
source "$root/bench/common.sh"

head -c "$((size_mb * 1024 * 1024))" /dev/urandom >"$work/package.pkg"
start_server "$build/bench/https_sink"
url="https://127.0.0.1:$port/"

upload=(env "SSL_CERT_FILE=$ca" "$build/bench/socket_upload" "$url" "$work/package.pkg")
raw=(curl -s -S -f -o /dev/null --cacert "$ca" -H "Content-Type: application/octet-stream"
     --data-binary "@$work/package.pkg" "$url")
"${upload[@]}"

alternate "${RUNS:-5}" "socket handler" "curl POST" -- "${upload[@]}" -- "${raw[@]}"
