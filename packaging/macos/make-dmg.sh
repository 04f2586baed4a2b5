#!/usr/bin/env bash
# Makes the disk image the application is handed out in: the application
# bundle and a link to /Applications to drag it onto, compressed (UDZO). With
# exactly one "*.app" at its top, the same image serves as a self-update's
# image. Then opens it as the self-update does and checks what it holds.
#
#   packaging/macos/make-dmg.sh APP OUT.dmg
set -euo pipefail

app=${1:?usage: make-dmg.sh APP OUT.dmg}
out=${2:?usage: make-dmg.sh APP OUT.dmg}
name=$(basename "$app" .app)
work=$(mktemp -d)
trap 'hdiutil detach "$work/opened" -force > /dev/null 2>&1 || true; rm -rf "$work"' EXIT

fail() {
    echo "$1" >&2
    exit 1
}

mkdir "$work/content" "$work/opened"
# ditto keeps the bundle as it is: its links, modes and code signature.
ditto "$app" "$work/content/$name.app"
ln -s /Applications "$work/content/Applications"

# hdiutil now and then finds its device busy on a loaded machine, so it is given three tries.
for attempt in 1 2 3; do
    if hdiutil create -volname "$name" -srcfolder "$work/content" -format UDZO -ov "$out"; then
        break
    fi

    [ "$attempt" -lt 3 ] || fail "Couldn't make the disk image $out."
    sleep 10
done

hdiutil attach -nobrowse -readonly -noautoopen -mountpoint "$work/opened" "$out" > /dev/null
[ -d "$work/opened/$name.app" ] || fail "$out holds no $name.app."
[ -L "$work/opened/Applications" ] || fail "$out holds no link to /Applications."
codesign --verify --strict --deep --verbose=2 "$work/opened/$name.app"
hdiutil detach "$work/opened" > /dev/null
