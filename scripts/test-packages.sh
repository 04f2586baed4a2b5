#!/usr/bin/env bash
# Builds the Debian packages and checks them for real on this machine: lintian,
# the desktop entry, the AppStream data, the polkit policy, the service's unit
# (verified, its exposure measured, run sandboxed under systemd), the metadata
# timer (verified, enabled), nginx's site,
# the application started from its command as the desktop entry starts it,
# a signed and an unsigned update offered to it, and a purge that leaves
# nothing behind. Installs and purges the packages: run it as root, on a
# machine where installing them is fine (CI, a test machine).
#
#   bash scripts/test-packages.sh [--no-build]
#
# --no-build checks the packages already in build/packages. Prints one line per
# check and a summary; exits 1 when any check failed.
set -euo pipefail
cd "$(dirname "$0")/.."

build=yes
case ${1:-} in
    "") ;;
    --no-build) build=no ;;
    *) echo "Usage: bash scripts/test-packages.sh [--no-build]" >&2; exit 2 ;;
esac

if [ "$(id -u)" -ne 0 ]; then
    echo "The package checks install and purge packages and start the service's unit: run them as root." >&2
    exit 1
fi

# Most the exposure figure of `systemd-analyze security` may reach (0 is best, 10 worst).
exposure_limit=1.5

app_package=rez-evira-zuviver
service_package=zav-service
app_folder="/usr/lib/rez-evira-zuviver/REZ EVIRA Zuviver.app"
helper_path=/usr/lib/rez-evira-zuviver/zuviver-helper
unit=/lib/systemd/system/zav-service.service
refresh_unit=/lib/systemd/system/zav-refresh-metadata.service
refresh_timer=/lib/systemd/system/zav-refresh-metadata.timer
releases=/var/lib/zav-service/releases
# The test key pair of the repository's tests: the packages are built with its
# public key, and the update offered to the application is signed with it.
test_key=tests/support/update-key.pem
signing_key=tests/support/signing-key.pem

work=$(mktemp -d /tmp/zav-test-packages.XXXXXX)
passed=0
failed=0

# Each check runs in a subshell of its own (so that any failing command ends
# it); what outlives a check is kept in files: processes to end ($work/pids),
# the first process of the service's private systemd ($work/namespace), the
# display, a drop-in of the real unit, and whether the packages are installed.
remember_pid() {
    echo "$1" >> "$work/pids"
}

end_processes() {
    local pid
    if [ -f "$work/pids" ]; then
        while read -r pid; do
            kill "$pid" 2> /dev/null || true
        done < "$work/pids"
        rm -f "$work/pids"
    fi
    if [ -f "$work/namespace" ]; then
        kill -KILL "$(cat "$work/namespace")" 2> /dev/null || true
        rm -f "$work/namespace"
    fi
    if [ -f "$work/dropin" ]; then
        rm -rf "$(cat "$work/dropin")"
        systemctl daemon-reload || true
        rm -f "$work/dropin"
    fi
}

cleanup() {
    end_processes
    if [ -f "$work/installed" ]; then
        find "$releases" -mindepth 1 -delete 2> /dev/null || true
        DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq "$app_package" "$service_package" > /dev/null 2>&1 || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

# check NAME FUNCTION: runs the function with its output in a log; prints "ok"
# with the function's last line of output, or "FAIL" with the end of the log.
check() {
    local name=$1 log="$work/check.log" status
    shift
    set +e
    (set -e; "$@") > "$log" 2>&1
    status=$?
    set -e
    if [ "$status" -eq 0 ]; then
        passed=$((passed + 1))
        printf '  ok    %-32s %s\n' "$name" "$(tail -n 1 "$log")"
    else
        failed=$((failed + 1))
        printf '  FAIL  %s\n' "$name"
        tail -n 40 "$log" | sed 's/^/          /'
    fi
}

# wait_for DESCRIPTION SECONDS COMMAND...: asks again until the command succeeds.
wait_for() {
    local what=$1 seconds=$2 deadline
    shift 2
    deadline=$((SECONDS + seconds))
    until "$@" > /dev/null 2>&1; do
        if [ "$SECONDS" -ge "$deadline" ]; then
            echo "Gave up after ${seconds} s waiting for $what."
            return 1
        fi
        sleep 0.1
    done
}

free_port() {
    local port
    while :; do
        port=$((20000 + RANDOM % 40000))
        if ! listens "$port"; then
            echo "$port"
            return
        fi
    done
}

listens() {
    (exec 3<> "/dev/tcp/127.0.0.1/$1") 2> /dev/null
}

# --- tools -----------------------------------------------------------------

tools=(lintian desktop-file-utils appstream libxml2-utils systemd util-linux curl openssl)
missing=()
for p in "${tools[@]}"; do
    [ "$(dpkg-query -W -f='${Status}' "$p" 2> /dev/null)" = "install ok installed" ] || missing+=("$p")
done
bash scripts/setup.sh
if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" > /dev/null
fi

echo "Package checks"

# --- the package command ---------------------------------------------------

refuses_without_key() {
    local status=0 said
    said=$(env -u ZAV_UPDATE_PUBLIC_KEY bash scripts/package.sh 2>&1) || status=$?
    echo "$said"
    if [ "$status" -ne 1 ] || ! grep -q "^Refusing to make the application package" <<< "$said"; then
        echo "It did not refuse without a key (status $status)."
        return 1
    fi
    status=0
    said=$(bash scripts/package.sh --public-key not-a-key 2>&1) || status=$?
    echo "$said"
    if [ "$status" -ne 1 ] || ! grep -q "is no Ed25519 public key" <<< "$said"; then
        echo "It did not refuse a malformed key (status $status)."
        return 1
    fi
    echo "refused without a key, and with a malformed one"
}
check "package command without a key" refuses_without_key

public_key=$(openssl pkey -in "$test_key" -pubout -outform DER | tail -c 32 | base64)

build_packages() {
    local start=$SECONDS
    bash scripts/package.sh --public-key "$public_key"
    echo "built in $(( (SECONDS - start) / 60 )) min $(( (SECONDS - start) % 60 )) s"
}
if [ "$build" = yes ]; then
    check "build (test key)" build_packages
fi

app_deb=$(ls build/packages/${app_package}_*.deb 2> /dev/null | head -n 1)
service_deb=$(ls build/packages/${service_package}_*.deb 2> /dev/null | head -n 1)
if [ -z "$app_deb" ] || [ -z "$service_deb" ]; then
    echo "  FAIL  no packages in build/packages"
    exit 1
fi

run_lintian() {
    # Errors fail; warnings are listed. lintian says once that it runs as root.
    local status=0 said
    said=$(lintian --fail-on error "$app_deb" "$service_deb" 2>&1) || status=$?
    grep -v "running with root privileges" <<< "$said" || true
    echo "$(grep -c '^E:' <<< "$said" || true) errors, $(grep -c '^W:' <<< "$said" || true) warnings"
    return "$status"
}
check "lintian" run_lintian

description_names_update_rule() {
    local description
    description=$(dpkg-deb -f "$app_deb" Description)
    echo "$description"
    if ! grep -q "only with updates signed with the maker's key" <<< "$description" \
        || grep -q "TEST BUILD" <<< "$description"; then
        echo "The description does not say that only signed updates are taken."
        return 1
    fi
    echo "signed updates only"
}
check "application description" description_names_update_rule

mkdir -p "$work/unpacked"
dpkg-deb -x "$app_deb" "$work/unpacked"

validate_desktop_entry() {
    desktop-file-validate "$work/unpacked/usr/share/applications/com.rezevira.Zuviver.desktop"
    echo "valid"
}
check "desktop-file-validate" validate_desktop_entry

# The desktop entry's icon in the theme, at each size a PNG of that size.
icons_in_theme() {
    local size icon
    for size in 48 256; do
        icon="$work/unpacked/usr/share/icons/hicolor/${size}x$size/apps/$(sed -n 's/^Icon=//p' \
            "$work/unpacked/usr/share/applications/com.rezevira.Zuviver.desktop").png"
        # A PNG's signature, then its header chunk with width and height.
        if [ "$(od -An -tx1 -N 24 "$icon" | tr -d ' \n')" != "89504e470d0a1a0a0000000d49484452$(printf '%08x%08x' "$size" "$size")" ]; then
            echo "$icon is no $size x $size PNG."
            return 1
        fi
    done
    echo "48 x 48 and 256 x 256"
}
check "icons" icons_in_theme

validate_metainfo() {
    appstreamcli validate --no-net "$work/unpacked/usr/share/metainfo/com.rezevira.Zuviver.metainfo.xml"
}
check "appstreamcli validate" validate_metainfo

# --- install -----------------------------------------------------------------

if dpkg-query -W -f='${Status}\n' "$app_package" "$service_package" 2> /dev/null | grep -v "not-installed$" | grep -q .; then
    DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq "$app_package" "$service_package" > /dev/null
fi

install_packages() {
    touch "$work/installed"
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "./$app_deb" "./$service_deb"
    dpkg -L "$app_package" "$service_package" > "$work/files"
    echo "$(wc -l < "$work/files") paths"
}
check "apt-get install" install_packages

policy_names_helper() {
    local policy=/usr/share/polkit-1/actions/com.rezevira.zuviver.policy actions named
    xmllint --noout "$policy"
    actions=$(xmllint --xpath 'count(//action)' "$policy")
    named=$(xmllint --xpath "count(//action[annotate[@key='org.freedesktop.policykit.exec.path']='$helper_path'])" "$policy")
    echo "$named of $actions actions run $helper_path"
    [ "$actions" -gt 0 ]
    [ "$actions" = "$named" ]
}
check "polkit policy" policy_names_helper

# polkit as the machine runs it: a system bus and polkitd of their own, in a
# private namespace (scripts/with-polkit.sh), reading the installed policy.
show_actions() {
    local output
    output=$(scripts/with-polkit.sh -- pkaction --verbose --action-id com.rezevira.zuviver.place)
    echo "$output"
    grep -qF 'REZ EVIRA Zuviver needs your password to install plug-ins in /usr/local/lib/vst3.' <<< "$output"
    grep -F 'org.freedesktop.policykit.exec.path' <<< "$output" | grep -qF "$helper_path"
}
check "pkaction --verbose" show_actions

# An install by an ordinary user through the packaged application: pkexec
# starts the installed helper under our action (a rules file answers for the
# user nobody, as an agent would after the password), with a temporary folder
# over /usr/local/lib so that the machine's own plug-in folder stays as it was.
install_through_helper() {
    local bundle="$work/installer/Velvet Drift.vst3" lib="$work/usr-local-lib" user="$work/user"
    local binary="Contents/$(uname -m)-linux/Velvet Drift.so" said
    mkdir -p "$(dirname "$bundle/$binary")" "$lib" "$user"
    # A real plug-in binary for this machine, which the load check opens after placing.
    printf 'extern "C" void* GetPluginFactory() { static int factory; return &factory; }\n' > "$work/plugin.cpp"
    g++ -shared -fPIC -o "$bundle/$binary" "$work/plugin.cpp"
    (cd "$work/installer" && zip -qr ../installer.zip "Velvet Drift.vst3")
    chmod 0755 "$work" "$lib"
    chmod 0644 "$work/installer.zip"
    chown 65534:65534 "$user"
    cat > "$work/nobody.rules" <<'RULES'
polkit.addRule(function(action, subject) {
    if (action.id.indexOf("com.rezevira.zuviver.") == 0 && subject.user == "nobody")
        return polkit.Result.YES;
});
RULES
    said=$(scripts/with-polkit.sh --rules "$work/nobody.rules" -- /bin/sh -c '
        mount --bind "$0" /usr/local/lib &&
        exec setpriv --reuid=65534 --regid=65534 --clear-groups env -i PATH=/usr/bin:/bin HOME="$1" \
            zuviver --install-zip "$2" "Velvet Drift"' "$lib" "$user" "$work/installer.zip")
    echo "$said"
    [ "$said" = "OK " ]
    stat -c '%U:%G %a %n' "$lib/vst3/Velvet Drift.vst3" "$lib/vst3/Velvet Drift.vst3/$binary"
    [ "$(stat -c '%U' "$lib/vst3/Velvet Drift.vst3")" = root ]
    cmp "$bundle/$binary" "$lib/vst3/Velvet Drift.vst3/$binary"
}
check "install through the helper" install_through_helper

# The same user without an agent to show the password prompt: pkexec gives up,
# and the application, asking polkit about the installed helper's own action
# (the generic one refused here, so that asking it would tell), says why no
# prompt appeared; the bundle stays.
remove_without_agent() {
    local lib="$work/usr-local-lib" user="$work/user" said
    cat > "$work/generic-refused.rules" <<'RULES'
polkit.addRule(function(action, subject) {
    if (action.id == "org.freedesktop.policykit.exec")
        return polkit.Result.NO;
});
RULES
    said=$(scripts/with-polkit.sh --rules "$work/generic-refused.rules" -- /bin/sh -c '
        mount --bind "$0" /usr/local/lib &&
        exec setpriv --reuid=65534 --regid=65534 --clear-groups env -i PATH=/usr/bin:/bin HOME="$1" \
            zuviver --remove "Velvet Drift"' "$lib" "$user") || true
    echo "$said"
    [ "$said" = "FAILED Couldn't get administrator permission: no password prompt could be shown, because no polkit authentication agent is running in this session." ]
    [ -d "$lib/vst3/Velvet Drift.vst3" ]
}
check "removal without an agent" remove_without_agent

verify_unit() {
    systemd-analyze verify "$unit"
    echo "no complaints"
}
check "systemd-analyze verify" verify_unit

# The daily signing of the metadata: both units accepted, the timer enabled
# on install, and the one-shot unit it starts run by root, skipped while the
# settings name no signing key.
verify_metadata_timer() {
    systemd-analyze verify "$refresh_timer" "$refresh_unit"
    [ -L /etc/systemd/system/timers.target.wants/zav-refresh-metadata.timer ]
    grep -qx 'User=root' "$refresh_unit"
    grep -q '^ExecCondition=.*test -n "$ZAV_SIGNING_KEY"' "$refresh_unit"
    grep -qx 'ZAV_SIGNING_KEY=' /etc/default/zav-service
    echo "timer enabled, no complaints about it or its unit"
}
check "metadata timer" verify_metadata_timer

measure_exposure() {
    local said figure
    said=$(systemd-analyze security --offline=yes "$unit" 2>&1) || true
    grep '✗' <<< "$said" || true
    figure=$(sed -n 's/.*Overall exposure level for zav-service.service: \([0-9.]*\).*/\1/p' <<< "$said")
    if [ -z "$figure" ]; then
        echo "$said"
        return 1
    fi
    echo "exposure $figure (at most $exposure_limit)"
    awk -v f="$figure" -v l="$exposure_limit" 'BEGIN { exit !(f <= l) }'
}
check "systemd-analyze security" measure_exposure

# --- the service, from its unit ----------------------------------------------

# As in production, clients reach the service through nginx with the packaged
# site (front_port), and the service has nginx send the files (--accel-redirect).
port=$(free_port)
front_port=$(free_port)
while [ "$front_port" = "$port" ]; do
    front_port=$(free_port)
done

# The release folder gets demo installers and an update of the application
# (its own folder again, as version 9.9.9), all signed with the test signing
# key, the update published at nginx's address; an unsigned manifest for the
# same image lies outside it, for the application to be offered too. The key
# document, signed with the test key as root (the packages' built-in key),
# names the signing key.
fill_releases() {
    zav-make-demo-releases "$releases"
    zav-sign-keys "$releases/keys.txt" "$test_key" "$(zav-sign-keys --public-key "$signing_key")" > /dev/null
    zav-sign-release "$releases" "$signing_key" > /dev/null
    mkdir -p "$work/image" "$work/unsigned"
    cp -a "$app_folder" "$work/image/"
    (cd "$work/image" && zip -qry "$work/update.zip" "REZ EVIRA Zuviver.app")
    zav-publish-app "$releases" linux 9.9.9 "$work/update.zip" "http://127.0.0.1:$front_port" "$signing_key"
    zav-publish-app "$work/unsigned" linux 9.9.9 "$work/update.zip" "http://127.0.0.1:$front_port"
    zav-sign-release --refresh "$releases" "$signing_key" > /dev/null
    echo "signed demo installers, metadata and a signed update 9.9.9"
}
check "release folder" fill_releases

# The packaged helper checks the maker's signature itself (the package's key
# is the test root key, which names the signing key in the key document the
# helper is given): a signed demo installer is placed on an answer polkit
# could keep, the same archive with one byte changed is not, and root's
# record of the placed version and of the key document is kept where only
# root may look.
signed_placement_by_helper() {
    local lib="$work/signed-lib" zip version signature keys tampered="$work/tampered.zip" said
    zip=$(ls "$releases"/products/velvet-drift/linux/*.zip | head -n 1)
    version=$(basename "$zip" .zip)
    signature=$(cat "$zip.sig")
    keys=$(base64 -w 0 "$releases/keys.txt")
    mkdir -p "$lib"
    chmod 0755 "$lib"
    cp "$zip" "$tampered"
    printf 'X' | dd of="$tampered" bs=1 seek=$(( $(stat -c %s "$zip") - 30 )) conv=notrunc 2> /dev/null
    chmod 0644 "$tampered"
    # place ARCHIVE: the helper run through pkexec under our action, by a
    # shell of nobody's that waits for it (pkexec serves no orphan).
    place() {
        scripts/with-polkit.sh --rules "$work/nobody.rules" -- /bin/sh -c '
            mount --bind "$0" /usr/local/lib &&
            exec setpriv --reuid=65534 --regid=65534 --clear-groups env -i PATH=/usr/bin:/bin \
                /bin/sh -c "pkexec \"\$@\"; exit \$?" asker "$1" place velvet-drift "$2" "$(stat -c %s "$3")" "$4" "$5" < "$3"' \
            "$lib" "$helper_path" "$version" "$1" "$signature" "$keys" 2>&1 || true
    }
    said=$(place "$tampered")
    echo "$said"
    [ "$said" = "The plug-in sent for placing was refused: it is not signed by REZ EVIRA as what was asked for." ]
    [ ! -e "$lib/vst3/Velvet Drift.vst3" ]
    said=$(place "$zip")
    [ -z "$said" ] || { echo "$said"; return 1; }
    [ "$(stat -c '%U' "$lib/vst3/Velvet Drift.vst3")" = root ]
    [ "$(stat -c '%U %a' /var/lib/zuviver-helper)" = "root 700" ]
    grep -q "^velvet-drift	$version	" /var/lib/zuviver-helper/placed
    cmp -s "$releases/keys.txt" /var/lib/zuviver-helper/keys
    # The package named its own application there when it was installed.
    grep -q "^REZ EVIRA Zuviver.app	$(dpkg-query -W -f='${Version}' "$app_package" | sed 's/^[0-9]*://; s/-.*//')	" /var/lib/zuviver-helper/placed
    echo "signed $version placed, a changed copy refused"
}
check "signed placement by the helper" signed_placement_by_helper

# Without systemd as the first process, the unit runs under a systemd of its
# own in private namespaces, on an overlay of this system whose changes vanish
# with it: the service starts exactly as the unit says, sandbox included.
start_private_systemd() {
    local unshare
    cat > "$work/boot.sh" <<'BOOT'
set -e
work=$1 port=$2
root=$work/root layer=$work/layer
mkdir -p "$root" "$layer"
mount -t tmpfs tmpfs "$layer"
mkdir "$layer/upper" "$layer/work"
mount -t overlay overlay -o "lowerdir=/,upperdir=$layer/upper,workdir=$layer/work" "$root"
mount -t proc proc "$root/proc"
mount --rbind /sys "$root/sys"
mount --bind "$root/proc/sys" "$root/proc/sys"
mount -o remount,bind,ro "$root/proc/sys"
mount -t tmpfs -o mode=755 tmpfs "$root/dev"
for node in null zero full random urandom tty; do
    touch "$root/dev/$node"
    mount --bind "/dev/$node" "$root/dev/$node"
done
mkdir "$root/dev/pts" "$root/dev/shm"
mount -t devpts -o newinstance,ptmxmode=0666 devpts "$root/dev/pts"
ln -s pts/ptmx "$root/dev/ptmx"
mount -t tmpfs tmpfs "$root/run"
mount -t tmpfs tmpfs "$root/tmp"
sed -i -e "s/^ZAV_PORT=.*/ZAV_PORT=$port/" -e 's|^ZAV_OPTIONS=.*|ZAV_OPTIONS="--accel-redirect /_releases/"|' \
    "$root/etc/default/zav-service"
printf '[Unit]\nWants=zav-service.service\n' > "$root/etc/systemd/system/zav-check.target"
cd "$root"
mkdir -p oldroot
pivot_root . oldroot
umount -l /oldroot
export container=zav-check
exec /lib/systemd/systemd --system --unit=zav-check.target
BOOT
    unshare --pid --fork --kill-child=SIGKILL --mount --uts --ipc --propagation private \
        bash "$work/boot.sh" "$work" "$port" > "$work/systemd.log" 2>&1 &
    unshare=$!
    remember_pid "$unshare"
    if ! wait_for "the private systemd" 30 pgrep -P "$unshare" -x systemd; then
        cat "$work/systemd.log"
        return 1
    fi
    pgrep -P "$unshare" -x systemd > "$work/namespace"
}

start_real_unit() {
    local dropin=/run/systemd/system/zav-service.service.d
    mkdir -p "$dropin"
    echo "$dropin" > "$work/dropin"
    printf '[Service]\nExecStart=\nExecStart=/usr/bin/zav-service --releases %s --host 127.0.0.1 --port %s --accel-redirect /_releases/\n' \
        "$releases" "$port" > "$dropin/zz-package-check.conf"
    systemctl daemon-reload
    systemctl restart zav-service
}

service_status() {
    local namespace
    if [ -f "$work/namespace" ]; then
        namespace=$(cat "$work/namespace")
        nsenter -t "$namespace" -m -p systemctl status --no-pager zav-service || true
        nsenter -t "$namespace" -m -p journalctl --no-pager -u zav-service || true
    else
        systemctl status --no-pager zav-service || true
    fi
}

run_unit() {
    local pid status
    if [ -d /run/systemd/system ]; then
        start_real_unit
    else
        start_private_systemd
    fi
    if ! wait_for "the service on port $port" 60 listens "$port"; then
        service_status
        return 1
    fi
    pid=$(pgrep -f "^/usr/bin/zav-service --releases $releases .*--port $port" | head -n 1)
    # What the unit's sandbox leaves it: another user, no privileges, a call filter.
    status=$(grep -E '^(Uid|NoNewPrivs|Seccomp|CapEff):' "/proc/$pid/status")
    echo "$status"
    if grep -q '^Uid:[[:space:]]*0[[:space:]]' <<< "$status" || ! grep -q '^NoNewPrivs:[[:space:]]*1$' <<< "$status" \
        || ! grep -q '^Seccomp:[[:space:]]*2$' <<< "$status" || ! grep -q '^CapEff:[[:space:]]*0*$' <<< "$status"; then
        echo "The service runs outside its sandbox."
        return 1
    fi
    echo "serves port $port as uid $(awk '/^Uid:/ { print $2 }' <<< "$status"), sandboxed"
}
check "service from its unit" run_unit

fetch_catalog() {
    local catalog headers
    catalog=$(curl -fsS -m 10 "http://127.0.0.1:$port/v1/catalog?platform=linux")
    echo "$catalog"
    grep -q '"id": "velvet-drift"' <<< "$catalog"
    headers=$(curl -fsS -m 10 -o /dev/null -D - -X POST -d '{"product": "velvet-drift", "platform": "linux"}' \
        "http://127.0.0.1:$port/v1/download")
    echo "$headers"
    grep -qi '^X-Accel-Redirect: /_releases/products/velvet-drift/linux/' <<< "$headers"
    grep -qi '^X-ZAV-Signature: ' <<< "$headers"
    echo "$(grep -o '"id"' <<< "$catalog" | wc -l) products; downloads signed and left to nginx"
}
check "service: catalog" fetch_catalog

# nginx with the packaged site, on a prefix of its own and a free port; its
# workers read the release folder as nobody.
front_with_site() {
    local site="$work/nginx/zav-service" catalog
    mkdir -p "$work/nginx"
    sed -e "s|listen 80;|listen 127.0.0.1:$front_port;|" -e '/listen \[::\]:80;/d' \
        -e "s|server 127.0.0.1:8080;|server 127.0.0.1:$port;|" \
        /etc/nginx/sites-available/zav-service > "$site"
    cat > "$work/nginx/nginx.conf" <<CONF
pid nginx.pid;
error_log error.log;
events {}
http {
    include /etc/nginx/mime.types;
    access_log off;
    include $site;
}
CONF
    nginx -t -q -p "$work/nginx/" -c "$work/nginx/nginx.conf" -e "$work/nginx/error.log"
    nginx -p "$work/nginx/" -c "$work/nginx/nginx.conf" -e "$work/nginx/error.log"
    wait_for "nginx" 20 test -s "$work/nginx/nginx.pid"
    remember_pid "$(cat "$work/nginx/nginx.pid")"
    wait_for "nginx on port $front_port" 20 listens "$front_port"
    catalog=$(curl -fsS -m 10 "http://127.0.0.1:$front_port/v1/catalog?platform=linux")
    grep -q '"id": "velvet-drift"' <<< "$catalog"
    curl -fsS -m 10 -D "$work/download.head" -o "$work/download" -X POST -d '{"product": "velvet-drift", "platform": "linux"}' \
        "http://127.0.0.1:$front_port/v1/download"
    unzip -l "$work/download" > "$work/download.list"
    grep -q "Velvet Drift.vst3/" "$work/download.list"
    grep -qi '^X-ZAV-Signature: ' "$work/download.head"
    echo "the catalog, and an installer sent by nginx with its signature"
}
check "nginx site" front_with_site

# --- the application ---------------------------------------------------------

# A display with a window manager, as a desktop has. Never :0, which JUCE
# takes when DISPLAY is unset.
start_display() {
    local n xvfb display
    for n in $(seq $((200 + $$ % 100)) $((249 + $$ % 100))); do
        rm -f "$work/display"
        Xvfb ":$n" -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3> "$work/display" 2> /dev/null &
        xvfb=$!
        # It writes its number once it listens, or ends when the number is taken.
        while kill -0 "$xvfb" 2> /dev/null && [ ! -s "$work/display" ]; do
            sleep 0.05
        done
        if [ "$(cat "$work/display")" = "$n" ]; then
            remember_pid "$xvfb"
            display=":$n"
            echo "$display" > "$work/display_name"
            DISPLAY=$display openbox --sm-disable > /dev/null 2>&1 &
            remember_pid $!
            wait_for "openbox" 20 sh -c "DISPLAY=$display xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id'"
            echo "$display with openbox"
            return
        fi
    done
    echo "No display from :$((200 + $$ % 100)) on could be opened."
    return 1
}
check "display" start_display

# How often the service has sent the update image, by its log.
image_downloads() {
    local log
    if [ -f "$work/namespace" ]; then
        log=$(nsenter -t "$(cat "$work/namespace")" -m -p journalctl --no-pager -o cat -u zav-service)
    else
        log=$(journalctl --no-pager -o cat -u zav-service)
    fi
    grep -c 'GET /downloads/[^ ]*-9\.9\.9-linux\.zip 200$' <<< "$log" || true
}

more_image_downloads_than() {
    [ "$(image_downloads)" -gt "$1" ]
}

# Runs the desktop entry's command with --snapshot, as a user of the machine
# would, in a home of the test's own, against the service at the given address
# (through nginx unless told), with the update it is offered checked but not
# installed. The packaged application has a key built in: what it is offered
# comes from the service's signed metadata, and the manifest is not read.
snapshot() {
    local name=$1 manifest=$2 api=${3:-http://127.0.0.1:$front_port} command pid exe status=0
    command=$(sed -n 's/^Exec=//p' /usr/share/applications/com.rezevira.Zuviver.desktop)
    mkdir -p "$work/$name/home"
    env -i PATH=/usr/bin:/bin DISPLAY="$(cat "$work/display_name")" HOME="$work/$name/home" \
        XDG_CONFIG_HOME="$work/$name/home/.config" XDG_CACHE_HOME="$work/$name/home/.cache" \
        ZAV_API="$api" ZAV_VST3_DIR="$work/$name/vst3" \
        ZAV_CONNECT_MANIFEST="$manifest" ZAV_AUTOUPDATE=1 ZAV_UPDATE_DRYRUN=1 \
        $command --snapshot "$work/$name/window.png" > "$work/$name/output" 2>&1 &
    pid=$!
    remember_pid "$pid"
    # Where the kernel says the running program lies: how the application finds its folder.
    wait_for "the application to start" 20 sh -c "readlink /proc/$pid/exe | grep -vqx /usr/bin/env" || true
    exe=$(readlink "/proc/$pid/exe" || true)
    # It ends by itself within its minute at the latest.
    if ! wait_for "the application to end" 120 sh -c "! kill -0 $pid"; then
        kill "$pid"
    fi
    wait "$pid" || status=$?
    cat "$work/$name/output"
    echo "$command ran $exe and ended with status $status"
    if [ "$exe" != "$app_folder/zuviver" ] || [ "$status" -ne 0 ]; then
        return 1
    fi
    if [ "$(head -c 8 "$work/$name/window.png" | od -An -tx1 | tr -d ' \n')" != "89504e470d0a1a0a" ]; then
        echo "It wrote no picture."
        return 1
    fi
}

kept_update() {
    [ -n "$(find "$work/$1/home/.cache" -name '*9.9.9*')" ]
}

signed_update() {
    local downloads
    downloads=$(image_downloads)
    snapshot signed "http://127.0.0.1:$front_port/downloads/connect.json"
    # The update was offered and fetched whole: what became of it is the application's decision.
    wait_for "the service to log the image's download" 20 more_image_downloads_than "$downloads"
    if ! kept_update signed; then
        echo "The signed update was not taken."
        return 1
    fi
    echo "zuviver ran from the app folder; a signed update passes"
}
check "application: signed update" signed_update

# An update that only an unsigned manifest offers (its image at nginx's
# address), with no signed metadata to be had: neither fetched nor taken.
unsigned_update() {
    local downloads
    downloads=$(image_downloads)
    snapshot unsigned "file://$work/unsigned/downloads/connect.json" "http://127.0.0.1:$(free_port)"
    if kept_update unsigned || more_image_downloads_than "$downloads"; then
        echo "The unsigned update was taken."
        return 1
    fi
    echo "an update only an unsigned manifest offers is not fetched"
}
check "application: unsigned update" unsigned_update

# --- purge ---------------------------------------------------------------------

purge_leaves_nothing() {
    local path left=()
    end_processes
    find "$releases" -mindepth 1 -delete
    DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq "$app_package" "$service_package"
    rm -f "$work/installed"
    if dpkg-query -W -f='${Status}\n' "$app_package" "$service_package" 2> /dev/null | grep -v "not-installed$" | grep -q .; then
        echo "dpkg still knows the packages."
        return 1
    fi
    # A path of theirs may stay only as a folder that another package owns or
    # that holds files of others.
    while IFS= read -r path; do
        if [ -e "$path" ] || [ -L "$path" ]; then
            if [ -d "$path" ] && { dpkg-query -S "$path" > /dev/null 2>&1 || [ -n "$(ls -A "$path")" ]; }; then
                continue
            fi
            left+=("$path")
        fi
    done < "$work/files"
    for path in /usr/lib/rez-evira-zuviver /var/lib/zuviver-helper /var/lib/zav-service /etc/default/zav-service \
                /etc/nginx/sites-available/zav-service /etc/systemd/system/multi-user.target.wants/zav-service.service \
                /var/lib/systemd/deb-systemd-helper-enabled/zav-service.service.dsh-also \
                /var/lib/systemd/deb-systemd-helper-enabled/multi-user.target.wants/zav-service.service \
                /etc/systemd/system/timers.target.wants/zav-refresh-metadata.timer \
                /var/lib/systemd/deb-systemd-helper-enabled/zav-refresh-metadata.timer.dsh-also \
                /var/lib/systemd/deb-systemd-helper-enabled/timers.target.wants/zav-refresh-metadata.timer; do
        if [ -e "$path" ] || [ -L "$path" ]; then
            left+=("$path")
        fi
    done
    if [ ${#left[@]} -gt 0 ]; then
        printf 'left behind: %s\n' "${left[@]}"
        return 1
    fi
    echo "nothing of theirs left ($(wc -l < "$work/files") paths checked)"
}
check "apt-get purge" purge_leaves_nothing

echo "$passed passed, $failed failed, in $((SECONDS / 60)) min $((SECONDS % 60)) s"
[ "$failed" -eq 0 ]
