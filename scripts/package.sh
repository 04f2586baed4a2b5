#!/usr/bin/env bash
# Makes the Debian packages into build/packages/: rez-evira-zuviver (the
# application, with its privileged helper) and zav-service (the release
# service), with debhelper through dpkg-buildpackage. Installs the build tools
# it needs first (as root, or through sudo).
#
#   ZAV_UPDATE_PUBLIC_KEY=KEY bash scripts/package.sh
#   bash scripts/package.sh --public-key KEY
#   bash scripts/package.sh --unsigned-test
#
# KEY is the maker's Ed25519 public key as `zav-publish-app --public-key
# PRIVATE-KEY.pem` prints it; the packaged application then accepts only
# updates signed with that private key. Without a key it refuses, unless asked
# for a test package, which accepts unsigned updates and says so in its
# description.
set -euo pipefail
cd "$(dirname "$0")/.."

usage() {
    echo "Usage: bash scripts/package.sh [--public-key KEY | --unsigned-test]" >&2
    exit 2
}

key=${ZAV_UPDATE_PUBLIC_KEY:-}
unsigned=no
while [ $# -gt 0 ]; do
    case $1 in
        --public-key) [ $# -ge 2 ] || usage; key=$2; shift 2 ;;
        --unsigned-test) unsigned=yes; shift ;;
        *) usage ;;
    esac
done

if [ -n "$key" ] && [ "$unsigned" = yes ]; then
    echo "Give either the public update key or --unsigned-test, not both." >&2
    exit 2
fi
if [ -z "$key" ] && [ "$unsigned" = no ]; then
    echo "Refusing to make the application package without the maker's public update key:" \
         "set ZAV_UPDATE_PUBLIC_KEY or give --public-key KEY (zav-publish-app --public-key PRIVATE-KEY.pem prints it)," \
         "or give --unsigned-test for a test package that accepts unsigned updates." >&2
    exit 1
fi
# Base64 of the 32 bytes of an Ed25519 public key.
if [ -n "$key" ] && { ! [[ $key =~ ^[A-Za-z0-9+/]{43}=$ ]] || [ "$(printf '%s' "$key" | base64 -d | wc -c)" -ne 32 ]; }; then
    echo "The public update key is no Ed25519 public key; zav-publish-app --public-key PRIVATE-KEY.pem prints one." >&2
    exit 1
fi

as_root=()
if [ "$(id -u)" -ne 0 ]; then
    as_root=(sudo)
fi

# The build tools and the libraries debian/control names, where any is missing.
if ! command -v dpkg-checkbuilddeps > /dev/null || ! dpkg-checkbuilddeps > /dev/null 2>&1; then
    echo "Installing the build tools"
    "${as_root[@]}" apt-get update -qq
    "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends dpkg-dev build-essential > /dev/null
    "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get build-dep -y -qq --no-install-recommends ./ > /dev/null
fi

project=$(sed -n 's/^project(REZEviraZuviver VERSION \([0-9.]*\) .*/\1/p' CMakeLists.txt)
version=$(dpkg-parsechangelog -S Version)
if [ "$project" != "$version" ]; then
    echo "debian/changelog is at version $version, the project at $project: add a changelog entry for $project." >&2
    exit 1
fi

out=$PWD/build/packages
mkdir -p "$out"
rm -f "$out"/*.deb "$out"/*.ddeb "$out"/*.buildinfo "$out"/*.changes

export ZAV_UPDATE_PUBLIC_KEY=$key ZAV_PACKAGE_DIR=$out
if [ "$unsigned" = yes ]; then
    export ZAV_UNSIGNED_TEST=yes
    echo "Building the packages: a TEST application package that accepts unsigned updates"
else
    unset ZAV_UNSIGNED_TEST
    echo "Building the packages"
fi

arch=$(dpkg-architecture -q DEB_HOST_ARCH)
log=$out/package.log
# dpkg-buildpackage writes next to the repository unless told otherwise.
if ! dpkg-buildpackage -b -us -uc -j"$(nproc)" \
        --buildinfo-option=-u"$out" --buildinfo-file="$out/rez-evira-zuviver_${version}_$arch.buildinfo" \
        --changes-option=-u"$out" --changes-file="$out/rez-evira-zuviver_${version}_$arch.changes" \
        > "$log" 2>&1; then
    tail -n 40 "$log" >&2
    echo "The package build failed; its whole output is in $log." >&2
    exit 1
fi

ls -1 "$out"/*.deb
