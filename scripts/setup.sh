#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing need.
# Safe to run again: it installs only what is missing.
set -euo pipefail

packages=(
    # toolchain
    g++ cmake ninja-build pkg-config
    # JUCE 7 modules with their CMake package and juceaide
    juce-modules-source
    # libraries JUCE links here: HTTP, fonts, images, X11 headers for the window
    libcurl4-openssl-dev libfreetype-dev libfontconfig1-dev libpng-dev libjpeg-dev
    libx11-dev libxext-dev libxinerama-dev libxrandr-dev libxcursor-dev
    # SHA-256 (libcrypto) and the web service's HTTP server
    libssl-dev libcpp-httplib-dev
    # the tar stream between the application and its privileged helper
    libarchive-dev
    # tests and the benchmark
    libgtest-dev zip unzip curl
    # the front server in front of the web service (its test and benchmark), and the load generator
    nginx-light wrk
    # the privileged runner: polkit's pkexec, sudo for its test mode; unshare and setpriv
    pkexec sudo util-linux
    # kills the privileged helper at chosen system calls in its tests
    strace
    # polkit for real in the helper's polkit test: a system bus and polkitd of the test's own
    dbus-daemon polkitd
    # a display for the window's tests, the demo without a screen and the benchmark;
    # xdotool clicks in the window, x11-utils reads windows from the benchmark;
    # window managers as desktops run them, for the window's tests
    xvfb xauth xdotool x11-utils openbox metacity
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

as_root=()
if [ "$(id -u)" -ne 0 ]; then
    as_root=(sudo)
fi

# Debian starts a freshly installed nginx as a system service on port 80, and
# the install fails where that port is taken. This project only ever runs nginx
# with a configuration of its own, so services are kept from starting during
# the install (unless the machine already has a policy of its own), and an
# nginx installed here is not started at boot either. All of it runs in one
# root shell, so the policy is removed again however the install ends.
install='
policy=/usr/sbin/policy-rc.d
if [ ! -e "$policy" ] && [ ! -L "$policy" ]; then
    trap "rm -f $policy" EXIT
    printf "#!/bin/sh\nexit 101\n" > "$policy"
    chmod 755 "$policy"
fi
apt-get update -qq
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "$@"
case " $* " in
    *" nginx-light "*)
        if [ -d /run/systemd/system ]; then systemctl disable --now nginx > /dev/null 2>&1 || true
        elif command -v update-rc.d > /dev/null; then update-rc.d nginx disable > /dev/null 2>&1 || true
        fi ;;
esac
'

echo "Installing: ${missing[*]}"
"${as_root[@]}" bash -ec "$install" setup "${missing[@]}"
