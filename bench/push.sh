#!/usr/bin/env bash
# Push speed against one raw HTTPS POST of the same bytes with curl, to the same test portal on
# 127.0.0.1, measured in one run; and the peak memory of pushing a large package. The baseline is
# curl's streamed upload (-T), which reads the file as it sends, as push does; curl --data-binary,
# which reads the whole file into memory first, is timed beside it.
#   bench/push.sh [size-MB (200)] [large-package-MB (1024)] [runs (5)]
# (curl --data-binary is left out of a package over 1 GiB, which it will not read into memory.)
# Needs a built tree (KELVANE_BUILD_DIR, default ./build) with the kelvane and test_portal targets,
# curl, python3 and /usr/bin/time.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KELVANE_BUILD_DIR:-$root/build}
size_mb=${1:-200}
large_mb=${2:-1024}
runs=${3:-5}
kelvane="$build/bin/kelvane"
portal="$build/tests/test_portal"
source "$root/bench/common.sh"

make_push_package "$work/push.pkg" "$size_mb"
token=$(push_token)

start_server "$portal"

push=(env "SSL_CERT_FILE=$ca" "$kelvane" push --file "$work/push.pkg" --authToken "$token" --host "127.0.0.1:$port")
curl_post=(curl -s -S -f -o /dev/null --cacert "$ca" -H "Content-Type: application/octet-stream")
streamed=("${curl_post[@]}" -X POST -T "$work/push.pkg" "https://127.0.0.1:$port/raw")
in_memory=("${curl_post[@]}" --data-binary "@$work/push.pkg" "https://127.0.0.1:$port/raw")
"${push[@]}" >"$work/push.log" 2>&1 || { cat "$work/push.log"; exit 1; }
grep -q "App Push result: 0" "$work/push.log" || { cat "$work/push.log"; exit 1; }

"${streamed[@]}"

package_bytes=$(stat -c %s "$work/push.pkg")
echo "push of $package_bytes bytes:"
if [ "$package_bytes" -le $((1024 * 1024 * 1024)) ]; then
    alternate "$runs" "kelvane push" "curl -T" "curl --data-binary" -- "${push[@]}" -- "${streamed[@]}" -- "${in_memory[@]}"
else
    # curl reads at most 1 GiB into memory.
    echo "(curl --data-binary left out: the package is larger than 1 GiB)"
    alternate "$runs" "kelvane push" "curl -T" -- "${push[@]}" -- "${streamed[@]}"
fi

rm "$work/push.pkg"
make_push_package "$work/large.pkg" "$large_mb"
/usr/bin/time -f '%e %M' -o "$work/time" env "SSL_CERT_FILE=$ca" "$kelvane" push --file "$work/large.pkg" \
    --authToken "$token" --host "127.0.0.1:$port" >"$work/large.log" 2>&1
grep -q "App Push result: 0" "$work/large.log" || { cat "$work/large.log"; exit 1; }
read -r seconds peak_kb <"$work/time"
python3 - "$seconds" "$peak_kb" "$(stat -c %s "$work/large.pkg")" <<'PY'
import sys
seconds, peak, size = float(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3])
print(f"push of {size / 1e6:.0f} MB: {seconds:.2f} s, peak memory {peak / 1024:.1f} MB (goal < 50 MB): "
      f"{'met' if peak < 50 * 1024 else 'MISSED'}")
PY
