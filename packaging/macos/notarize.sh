#!/usr/bin/env bash
# Has Apple's notary service notarize a signed application bundle or disk
# image, waits for its answer and staples the ticket to it, so that
# Gatekeeper accepts it also without a network.
#
#   packaging/macos/notarize.sh PATH.app|PATH.dmg
#
# Credentials come from the environment: an App Store Connect API key
# (NOTARY_API_KEY_P8, the text of its .p8 file; NOTARY_API_KEY_ID;
# NOTARY_API_ISSUER_ID) or, without one, an Apple ID (NOTARY_APPLE_ID;
# NOTARY_APP_PASSWORD, an app-specific password; NOTARY_TEAM_ID).
set -euo pipefail

target=${1:?usage: notarize.sh PATH.app|PATH.dmg}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

if [ -n "${NOTARY_API_KEY_P8:-}" ]; then
    (umask 077 && printf '%s\n' "$NOTARY_API_KEY_P8" > "$work/key.p8")
    auth=(--key "$work/key.p8" --key-id "$NOTARY_API_KEY_ID" --issuer "$NOTARY_API_ISSUER_ID")
else
    auth=(--apple-id "$NOTARY_APPLE_ID" --password "$NOTARY_APP_PASSWORD" --team-id "$NOTARY_TEAM_ID")
fi

# The service takes a bundle only inside an archive; the ticket goes onto the bundle itself.
case "$target" in
    *.app)
        upload="$work/$(basename "$target" .app).zip"
        ditto -c -k --keepParent "$target" "$upload"
        ;;
    *)
        upload=$target
        ;;
esac

# The answer decides, not notarytool's status: it is read from the JSON.
xcrun notarytool submit "$upload" "${auth[@]}" --wait --timeout 30m --output-format json > "$work/answer.json" || true
status=$(plutil -extract status raw -o - "$work/answer.json" 2>/dev/null || echo "no answer")

if [ "$status" != Accepted ]; then
    echo "Notarization of $target ended with: $status." >&2
    cat "$work/answer.json" >&2

    if id=$(plutil -extract id raw -o - "$work/answer.json" 2>/dev/null); then
        xcrun notarytool log "$id" "${auth[@]}" >&2 || true
    fi

    exit 1
fi

xcrun stapler staple "$target"
xcrun stapler validate "$target"
