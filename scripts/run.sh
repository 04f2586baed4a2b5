#!/usr/bin/env bash
# Installs what is needed and builds; fills a demo release folder and serves it
# with the web service on loopback; then opens the application's window against
# it, installing into a demo plug-in folder (build/demo/plugins/VST3), so no
# password is asked. Without a display it runs the same in snapshot mode under
# Xvfb, with "Install all" pressed for you, and prints where the picture is.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
scripts/build.sh

demo="$PWD/build/demo"
port=${ZAV_DEMO_PORT:-18080}
rm -rf "$demo"
mkdir -p "$demo"

build/service/zav-make-demo-releases "$demo/releases"
build/service/zav-service --port "$port" --releases "$demo/releases" > "$demo/service.log" 2>&1 &
service=$!
trap 'kill $service 2>/dev/null || true' EXIT
for _ in $(seq 50); do grep -q "http://" "$demo/service.log" && break; sleep 0.1; done
cat "$demo/service.log"

export ZAV_API="http://127.0.0.1:$port"
export ZAV_VST3_DIR="$demo/plugins/VST3"

app="build/REZ EVIRA Zuviver.app/zuviver"

if [ -n "${DISPLAY:-}" ]; then
    echo "Opening the window; products install into $ZAV_VST3_DIR."
    "$app"
else
    echo "No display: snapshot mode under Xvfb, pressing \"Install all\" (about a minute)."
    ZAV_AUTOINSTALL=1 xvfb-run -a "$app" --snapshot "$demo/window.png"
    find "$demo/plugins" -maxdepth 2 | sort
    echo "The window as it looked: $demo/window.png"
fi
