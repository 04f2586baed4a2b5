#!/usr/bin/env bash
# Signs the built application bundle for distribution, with the hardened
# runtime: the load check first, on its own and with its entitlements, then
# the bundle, which seals the load check's signature in. Never --deep, which
# would sign every piece alike and give the application the load check's
# exception. Then checks the result.
#
#   packaging/macos/sign-app.sh APP [IDENTITY]
#
# IDENTITY: a "Developer ID Application: …" identity in a keychain on the
# search list; "-" or none signs ad hoc (such an application runs on the Mac
# that built it, but Gatekeeper refuses it on others).
set -euo pipefail

app=${1:?usage: sign-app.sh APP [IDENTITY]}
identity=${2:--}
here=$(cd "$(dirname "$0")" && pwd)
loadCheck="$app/Contents/MacOS/zav-load-check"

fail() {
    echo "$1" >&2
    exit 1
}

# Notarization requires Apple's secure timestamp; an ad-hoc signature has none to get.
if [ "$identity" = - ]; then
    timestamp=--timestamp=none
else
    timestamp=--timestamp
fi

[ -f "$loadCheck" ] || fail "$loadCheck is missing: the build copies it into the bundle."

# The load check alone opens other makers' plug-ins, so it alone may load code another team signed.
codesign --force --sign "$identity" --options runtime "$timestamp" \
    --entitlements "$here/zav-load-check.entitlements" "$loadCheck"
codesign --force --sign "$identity" --options runtime "$timestamp" "$app"

codesign --verify --strict --verbose=2 "$loadCheck"
# --deep here verifies every nested signature; it signs nothing.
codesign --verify --strict --deep --verbose=2 "$app"

# Read whole before grep looks at them: a grep -q that stops early would
# leave codesign writing into a closed pipe, and pipefail would count that.
for code in "$loadCheck" "$app"; do
    details=$(codesign --display --verbose=2 "$code" 2>&1)
    grep -Eq '^CodeDirectory .*flags=0x[0-9a-f]+\([^)]*runtime' <<< "$details" \
        || fail "$code is not signed with the hardened runtime."
done

entitlements=$(codesign --display --entitlements - --xml "$loadCheck" 2>/dev/null)
grep -q com.apple.security.cs.disable-library-validation <<< "$entitlements" \
    || fail "$loadCheck lacks its entitlement to open other makers' plug-ins."

entitlements=$(codesign --display --entitlements - --xml "$app" 2>/dev/null)
if grep -q com.apple.security.cs.disable-library-validation <<< "$entitlements"; then
    fail "$app must not carry the load check's entitlement."
fi

# A Developer ID signature names the team that the application's self-update holds its updates to.
if [ "$identity" != - ]; then
    details=$(codesign --display --verbose=2 "$app" 2>&1)
    grep -Eq '^TeamIdentifier=[A-Z0-9]{10}$' <<< "$details" \
        || fail "$app names no team: $identity is no Developer ID identity."
fi
