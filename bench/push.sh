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

# A package of about the given size: an incompressible server archive, then the manifest, in a
# gzip stream of stored blocks (compressing random bytes would only take time).
make_package() {  # out size-MB
    python3 - "$1" "$2" <<'PY'
import gzip, io, json, os, sys, tarfile
out, size = sys.argv[1], int(sys.argv[2]) * 1024 * 1024
manifest = json.dumps({"version": "1.0.0", "id": "0192f1e4-8a3b-7c01-9d2e-4f5a6b7c8d9e",
                       "package": {"server": {"launch": "main.js", "deploy": [], "nodeModules": []}}}).encode()
class Random(io.RawIOBase):
    def __init__(self, n): self.left = n
    def readable(self): return True
    def readinto(self, b):
        n = min(len(b), self.left, 1 << 20)
        b[:n] = os.urandom(n); self.left -= n
        return n
with gzip.open(out, "wb", compresslevel=0) as z, tarfile.open(fileobj=z, mode="w|", format=tarfile.PAX_FORMAT) as t:
    for name, n, data in (("server.tar.gz", size, Random(size)), ("vorn-manifest.json", len(manifest), io.BytesIO(manifest))):
        info = tarfile.TarInfo(name); info.size = n; info.mode = 0o644
        t.addfile(info, data)
PY
}

make_package "$work/push.pkg" "$size_mb"
token=$(python3 -c 'import base64, os; print(base64.urlsafe_b64encode(os.urandom(48)).decode())')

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
make_package "$work/large.pkg" "$large_mb"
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
