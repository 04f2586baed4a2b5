#!/usr/bin/env bash
# Runs a command beside a real system bus and polkit daemon that only it sees,
# for tests of polkit actions on machines that run neither.
#
#   scripts/with-polkit.sh [--policy FILE.policy]... [--rules FILE.rules]... -- COMMAND [ARG]...
#
# As root, in a private mount and PID namespace: fresh temporary folders are
# bound over /run/dbus (so the system bus socket is this run's own), over
# /usr/share/polkit-1/actions (copies of the machine's action files plus the
# given policies) and over both rules folders (the given rules only, so they
# and the actions' defaults alone decide). A system bus and polkitd start
# there; once polkit answers, COMMAND runs as root in the same namespace (it
# may mount more of its own). Then both daemons stop; the mounts end with the
# namespace, the kernel ends whatever was left in it, and the temporary folder
# is removed. The machine itself is not changed.
#
# Ends with COMMAND's status, or 125 with a sentence when polkit could not be
# started.
set -euo pipefail

fail() {
    echo "with-polkit: $*" >&2
    exit 125
}

polkitd=/usr/lib/polkit-1/polkitd

# The part that runs inside the namespace: with-polkit.sh --inside FOLDER -- COMMAND...
if [ "${1:-}" = "--inside" ]; then
    work=$2
    shift 3

    if [ -d /run/dbus ]; then
        mount --bind "$work/run-dbus" /run/dbus || fail "cannot mount a folder over /run/dbus."
    else
        # Nothing of the machine's /run is needed here, and no folder may be made in it.
        mount -t tmpfs -o mode=0755 zav-run /run || fail "cannot mount a fresh /run."
        mkdir /run/dbus
    fi
    for pair in actions:/usr/share/polkit-1/actions rules:/etc/polkit-1/rules.d share-rules:/usr/share/polkit-1/rules.d; do
        mount --bind "$work/${pair%%:*}" "${pair#*:}" || fail "cannot mount a folder over ${pair#*:}."
    done

    bus=
    authority=
    # polkitd first, so that it never sees its bus go.
    stop() {
        local daemon
        for daemon in $authority $bus; do
            kill "$daemon" 2> /dev/null || true
            wait "$daemon" 2> /dev/null || true
        done
    }
    trap stop EXIT

    # Waits until `test` succeeds, with a generous deadline for a busy machine.
    await() {   # await WHAT TEST...
        local what=$1 deadline=$((SECONDS + 30)) daemon
        shift
        until "$@" > /dev/null 2>&1; do
            for daemon in $bus $authority; do
                if ! kill -0 "$daemon" 2> /dev/null; then
                    cat "$work"/*.log >&2
                    fail "$what did not start (its log is above)."
                fi
            done
            if [ "$SECONDS" -ge "$deadline" ]; then
                cat "$work"/*.log >&2
                fail "$what did not answer within 30 seconds."
            fi
            sleep 0.05
        done
    }

    # The bus prints its address once it takes connections; polkitd ends at
    # once when it finds no bus.
    dbus-daemon --config-file="$work/bus.conf" --nofork --nopidfile --print-address=3 \
        3> "$work/bus.address" > "$work/bus.log" 2>&1 &
    bus=$!
    await "the system bus" test -s "$work/bus.address"

    "$polkitd" --no-debug > "$work/polkitd.log" 2>&1 &
    authority=$!
    await "polkitd" pkaction --action-id org.freedesktop.policykit.exec

    status=0
    "$@" || status=$?
    exit "$status"
fi

policies=()
rules=()
while [ $# -gt 0 ]; do
    case $1 in
        --policy) [ $# -ge 2 ] || fail "--policy needs a file."; policies+=("$2"); shift 2 ;;
        --rules)  [ $# -ge 2 ] || fail "--rules needs a file."; rules+=("$2"); shift 2 ;;
        --) shift; break ;;
        *) fail "unknown argument '$1'; usage: with-polkit.sh [--policy FILE.policy]... [--rules FILE.rules]... -- COMMAND [ARG]..." ;;
    esac
done
[ $# -gt 0 ] || fail "no command given after --."

[ "$(id -u)" -eq 0 ] || fail "must run as root, to make a private mount namespace."
for tool in setpriv unshare dbus-daemon pkaction; do
    command -v "$tool" > /dev/null || fail "$tool is not installed."
done
[ -x "$polkitd" ] || fail "$polkitd is not installed (package polkitd)."
getent passwd polkitd > /dev/null || fail "the user polkitd, whom polkitd runs as, does not exist (reinstall the package polkitd)."
for folder in /usr/share/polkit-1/actions /etc/polkit-1/rules.d /usr/share/polkit-1/rules.d; do
    [ -d "$folder" ] || fail "$folder is missing (package polkitd), so nothing can be mounted over it."
done
for file in "${policies[@]}"; do
    [ -f "$file" ] || fail "the policy file '$file' does not exist."
    case $file in *.policy) ;; *) fail "the policy file '$file' must end in .policy, or polkitd ignores it." ;; esac
done
for file in "${rules[@]}"; do
    [ -f "$file" ] || fail "the rules file '$file' does not exist."
    case $file in *.rules) ;; *) fail "the rules file '$file' must end in .rules, or polkitd ignores it." ;; esac
done

work=$(mktemp -d "${TMPDIR:-/tmp}/zav-polkit.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/run-dbus" "$work/actions" "$work/rules" "$work/share-rules"

cp -a /usr/share/polkit-1/actions/. "$work/actions/"
for file in "${policies[@]}"; do
    install -m 0644 "$file" "$work/actions/"
done
for file in "${rules[@]}"; do
    install -m 0644 "$file" "$work/rules/"
done
# As Debian keeps them: only polkitd reads the rules.
chown polkitd:root "$work/rules" "$work/share-rules"
chmod 0700 "$work/rules" "$work/share-rules"

# The system bus of a Debian machine, run as root, without service activation
# (polkitd is started here, never by the bus), syslog or a pid file.
cat > "$work/bus.conf" << 'EOF'
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=/run/dbus/system_bus_socket</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <deny own="*"/>
    <deny send_type="method_call"/>
    <allow send_type="signal"/>
    <allow send_requested_reply="true" send_type="method_return"/>
    <allow send_requested_reply="true" send_type="error"/>
    <allow receive_type="method_call"/>
    <allow receive_type="method_return"/>
    <allow receive_type="error"/>
    <allow receive_type="signal"/>
    <allow send_destination="org.freedesktop.DBus" send_interface="org.freedesktop.DBus"/>
    <allow send_destination="org.freedesktop.DBus" send_interface="org.freedesktop.DBus.Introspectable"/>
    <allow send_destination="org.freedesktop.DBus" send_interface="org.freedesktop.DBus.Properties"/>
    <deny send_destination="org.freedesktop.DBus" send_interface="org.freedesktop.DBus" send_member="UpdateActivationEnvironment"/>
  </policy>
  <includedir>/usr/share/dbus-1/system.d</includedir>
  <includedir>/etc/dbus-1/system.d</includedir>
</busconfig>
EOF

# In the background, so that a signal to this script can end the namespace at
# once: its first process goes with unshare (--kill-child), and the kernel ends
# everything else in it. --pdeathsig does the same should this script be killed
# outright. Standard input stays the command's.
setpriv --pdeathsig KILL unshare --mount --propagation private --pid --fork --mount-proc --kill-child \
    bash "$0" --inside "$work" -- "$@" <&0 &
namespace=$!

end_namespace() {
    kill -KILL "$namespace" 2> /dev/null || true
    wait "$namespace" 2> /dev/null || true
    exit "$1"
}
trap 'end_namespace 129' HUP
trap 'end_namespace 130' INT
trap 'end_namespace 143' TERM

status=0
wait "$namespace" || status=$?
exit "$status"
