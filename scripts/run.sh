#!/usr/bin/env bash
# Installs what is needed and builds; fills a demo release folder and serves it
# with the web service on loopback; then fetches the catalog, downloads a
# product's installer archive, installs it with the application from the
# command line into a demo plug-in folder (build/demo) and removes it again.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
scripts/build.sh

demo="$PWD/build/demo"
port=${ZAV_DEMO_PORT:-18080}
id=velvet-drift
name="Velvet Drift"
rm -rf "$demo"
mkdir -p "$demo"

build/service/zav-make-demo-releases "$demo/releases"
build/service/zav-service --port "$port" --releases "$demo/releases" > "$demo/service.log" 2>&1 &
service=$!
trap 'kill $service 2>/dev/null || true' EXIT
for _ in $(seq 50); do grep -q "http://" "$demo/service.log" && break; sleep 0.1; done
cat "$demo/service.log"

echo "\$ curl http://127.0.0.1:$port/v1/catalog?platform=linux"
curl -sf "http://127.0.0.1:$port/v1/catalog?platform=linux"
echo

echo "\$ curl -X POST http://127.0.0.1:$port/v1/download  (the $name installer)"
curl -sf -D "$demo/headers.txt" -o "$demo/$name.zip" -X POST -H 'Content-Type: application/json' \
     -d "{\"product\": \"$id\", \"platform\": \"linux\"}" "http://127.0.0.1:$port/v1/download"
grep -i '^X-ZAV' "$demo/headers.txt"

export ZAV_VST3_DIR="$demo/plugins/VST3"
echo "\$ zuviver --install-zip \"$demo/$name.zip\" \"$name\""
build/src/zuviver --install-zip "$demo/$name.zip" "$name"
find "$demo/plugins" | sort
echo "\$ zuviver --remove \"$name\""
build/src/zuviver --remove "$name"
