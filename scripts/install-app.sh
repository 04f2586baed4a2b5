#!/usr/bin/env bash
# Installs the built application ("REZ EVIRA Zuviver.app", made by
# scripts/build.sh) for the current user, into ~/.local/opt, with a menu entry
# in ~/.local/share/applications; with --system, for everyone, into /opt with
# the entry in /usr/share/applications (through sudo when not root). The
# application updates itself in place there, through its privileged helper
# (beside it) where its folder is not the user's.
set -euo pipefail
cd "$(dirname "$0")/.."

bundle="build/REZ EVIRA Zuviver.app"
if [ ! -x "$bundle/zuviver" ]; then
    echo "Build it first: bash scripts/build.sh" >&2
    exit 1
fi

as_root=()
if [ "${1:-}" = "--system" ]; then
    apps=/opt
    menu=/usr/share/applications
    [ "$(id -u)" -ne 0 ] && as_root=(sudo)
else
    apps="$HOME/.local/opt"
    menu="$HOME/.local/share/applications"
fi

target="$apps/REZ EVIRA Zuviver.app"
# Copied beside the old one and swapped in, so a failed copy leaves it as it was.
"${as_root[@]}" mkdir -p "$apps" "$menu"
"${as_root[@]}" rm -rf "$target.new"
"${as_root[@]}" cp -RP "$bundle" "$target.new"
"${as_root[@]}" rm -rf "$target.old"
if [ -e "$target" ]; then "${as_root[@]}" mv -T "$target" "$target.old"; fi
"${as_root[@]}" mv -T "$target.new" "$target"
"${as_root[@]}" rm -rf "$target.old"
# The privileged helper beside the application, where the application looks for it.
"${as_root[@]}" install -m 0755 build/zuviver-helper "$apps/zuviver-helper"
# The load check beside it too: it opens each placed plug-in once, as the user.
"${as_root[@]}" install -m 0755 build/zav-load-check "$apps/zav-load-check"

entry=$(mktemp)
cat > "$entry" <<DESKTOP
[Desktop Entry]
Type=Application
Name=REZ EVIRA Zuviver
Comment=Install and update REZ EVIRA plug-ins
Exec="$target/zuviver"
Icon=$target/icon.png
Categories=AudioVideo;Audio;
DESKTOP
"${as_root[@]}" install -m 0644 "$entry" "$menu/rez-evira-zuviver.desktop"
rm -f "$entry"
echo "Installed: $target"
