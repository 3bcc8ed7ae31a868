#!/usr/bin/env bash
# Peak memory and run time of a push against a portal that answers the upload at once with 200 and
# an endless body and never reads the request.
#   bench/early-answer.sh [package-MB (50)] [hang guard in s (120)] [1.1|2 (1.1)]
# HTTP/1.1 runs against the test portal, HTTP/2 against the HTTP/2 test server's portal paths.
# Needs a built tree (KELVANE_BUILD_DIR, default ./build) with the kelvane, test_portal and
# test_http2_server targets, and python3. Prints the exit code, the failure line, seconds and peak memory.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KELVANE_BUILD_DIR:-$root/build}
size_mb=${1:-50}
guard=${2:-120}
version=${3:-1.1}
kelvane="$build/bin/kelvane"
portal="$build/tests/test_portal"
source "$root/bench/common.sh"

make_push_package "$work/push.pkg" "$size_mb"
token=$(push_token)
if [ "$version" = 2 ]; then
    start_server "$build/tests/test_http2_server"
else
    start_server "$portal" upload.hostile=endless
fi

# The peak (VmHWM) is read while the run lasts, so that a run the guard has to kill counts too.
env "SSL_CERT_FILE=$ca" "$kelvane" push --file "$work/push.pkg" --authToken "$token" \
    --host "127.0.0.1:$port" >"$work/push.log" 2>&1 &
pid=$!
start=$(date +%s%N)
peak_kb=0
killed=
while kill -0 "$pid" 2>/dev/null; do
    hwm=$(awk '/^VmHWM:/ {print $2}' "/proc/$pid/status" 2>/dev/null || true)
    [ -n "$hwm" ] && [ "$hwm" -gt "$peak_kb" ] && peak_kb=$hwm
    if [ $(($(date +%s%N) - start)) -gt $((guard * 1000000000)) ]; then kill -KILL "$pid"; killed=1; fi
    sleep 0.05
done
code=0
wait "$pid" 2>/dev/null || code=$?
ms=$((($(date +%s%N) - start) / 1000000))
echo "exit code: $code${killed:+ (killed by the hang guard)}"
echo "line: $(grep -m1 'Failed to upload app' "$work/push.log" || echo '(none)')"
echo "time: $((ms / 1000)).$((ms % 1000 / 100)) s, peak memory: $((peak_kb / 1024)) MiB"
