#!/usr/bin/env bash
# Processor time of a push held by a portal that never reads the upload, until the transport's
# stall limit ends it: the wait must sleep, not spin.
#   bench/stall-cpu.sh [1.1|2 (1.1)] [stall limit in s (90, the shipped figure)] [package-MB (50)]
# HTTP/1.1 runs against the test portal (upload.hostile=unread), HTTP/2 against the HTTP/2 test
# server whose Upload reads nothing. Needs a built tree (KELVANE_BUILD_DIR, default ./build) with
# the kelvane, test_portal and test_http2_server targets, python3 and /usr/bin/time. Prints the exit
# code, the failure line, the wall time and the processor time (user + system).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KELVANE_BUILD_DIR:-$root/build}
version=${1:-1.1}
stall=${2:-90}
size_mb=${3:-50}
kelvane="$build/bin/kelvane"
source "$root/bench/common.sh"

make_push_package "$work/push.pkg" "$size_mb"
token=$(push_token)
if [ "$version" = 2 ]; then
    start_server "$build/tests/test_http2_server" Upload=/silent
else
    start_server "$build/tests/test_portal" upload.hostile=unread
fi

code=0
env "SSL_CERT_FILE=$ca" "KELVANE_HTTP_STALL_SECONDS=$stall" /usr/bin/time -f "%e %U %S" -o "$work/time" \
    "$kelvane" push --file "$work/push.pkg" --authToken "$token" --host "127.0.0.1:$port" >"$work/push.log" 2>&1 ||
    code=$?
read -r wall user system < <(tail -n 1 "$work/time")
echo "HTTP/$version, stall limit $stall s: exit code $code"
echo "line: $(grep -m1 'Failed to upload app' "$work/push.log" || echo '(none)')"
echo "wall $wall s, processor $(python3 -c "print(round($user + $system, 2))") s (user $user, system $system)"
