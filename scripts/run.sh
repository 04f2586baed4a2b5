#!/usr/bin/env bash
# Installs what is needed, builds, and installs a demo product from a local
# installer archive into a demo plug-in folder (build/demo), then removes it.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
scripts/build.sh

demo=build/demo
name="Velvet Drift"
rm -rf "$demo"
mkdir -p "$demo/content/$name.vst3/Contents/x86_64-linux" "$demo/content/$name.vst3/Contents/Resources"
printf 'demo plug-in binary\n' > "$demo/content/$name.vst3/Contents/x86_64-linux/$name.so"
chmod 755 "$demo/content/$name.vst3/Contents/x86_64-linux/$name.so"
printf '{"name": "%s"}\n' "$name" > "$demo/content/$name.vst3/Contents/Resources/moduleinfo.json"
(cd "$demo/content" && zip -q -r -y "../$name installer.zip" .)

export ZAV_VST3_DIR="$PWD/$demo/plugins/VST3"
echo "\$ zuviver --install-zip \"$demo/$name installer.zip\" \"$name\""
build/src/zuviver --install-zip "$demo/$name installer.zip" "$name"
find "$demo/plugins" | sort
echo "\$ zuviver --remove \"$name\""
build/src/zuviver --remove "$name"
