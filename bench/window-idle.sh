#!/usr/bin/env bash
# The application's window against a bare JUCE window (a DocumentWindow with
# one TextButton, bench/WindowBenchmark.cpp), on one Xvfb display in one run,
# printed side by side:
#   idle CPU     build/src/zuviver and `zav-bench-window bare`, open at the
#                same time: utime + stime from /proc/PID/stat over SECONDS
#                (default 30) after a few seconds of settling, as a share of
#                one core;
#   first paint  `zav-bench-window app --first-paint` (the application's main
#                panel under its look) against `zav-bench-window bare
#                --first-paint`, five runs each, alternating; medians.
# Every window gets its home, configuration, cache and plug-in folders in a
# temporary folder, and ZAV_API pointing to the web service on loopback with a
# demo release folder. Everything is stopped when the script ends.
#
#   bash bench/window-idle.sh [SECONDS]
#
# Needs a build (scripts/build.sh), then: cmake --build build --target zav-bench-window
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-30}
settle=5
runs=5
app_bin=build/src/zuviver
bench_bin=build/bench/zav-bench-window
service_bin=build/service/zav-service
demo_bin=build/service/zav-make-demo-releases
app_title="REZ EVIRA Zuviver"
bare_title="zav-bench-window bare"

for tool in "$app_bin" "$service_bin" "$demo_bin" /usr/bin/Xvfb /usr/bin/xwininfo; do
    if [ ! -x "$tool" ]; then
        echo "Missing $tool: run scripts/setup.sh and scripts/build.sh first." >&2
        exit 1
    fi
done
if [ ! -x "$bench_bin" ]; then
    echo "Missing $bench_bin: run cmake --build build --target zav-bench-window first." >&2
    exit 1
fi

source bench/common.sh

# Xvfb picks a free display itself and writes its number to the given descriptor.
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3> "$work/display" 2> "$work/xvfb.log" &
xvfb_pid=$!
pids+=("$xvfb_pid")
for _ in $(seq 200); do
    [ -s "$work/display" ] && break
    sleep 0.05
done
if [ ! -s "$work/display" ]; then
    echo "Xvfb did not start:" >&2
    cat "$work/xvfb.log" >&2
    exit 1
fi
export DISPLAY=":$(head -n 1 "$work/display")"

"$demo_bin" "$work/releases" > /dev/null
"$service_bin" --port 0 --releases "$work/releases" > "$work/service.log" 2>&1 &
pids+=($!)
for _ in $(seq 200); do
    grep -q 'http://' "$work/service.log" && break
    sleep 0.05
done
service_port=$(sed -n 's|.*http://127.0.0.1:\([0-9]*\).*|\1|p' "$work/service.log")
if [ -z "$service_port" ]; then
    echo "The service did not start:" >&2
    cat "$work/service.log" >&2
    exit 1
fi

mkdir -p "$work/home"
window_env=(HOME="$work/home"
            XDG_CONFIG_HOME="$work/home/.config"
            XDG_CACHE_HOME="$work/home/.cache"
            ZAV_VST3_DIR="$work/vst3"
            ZAV_API="http://127.0.0.1:$service_port")

clk_tck=$(getconf CLK_TCK)

# utime + stime of a process, all its threads together, in clock ticks. The
# name in parentheses may hold blanks: fields are counted after its closing one.
cpu_ticks() {
    local stat fields
    stat=$(< "/proc/$1/stat")
    read -ra fields <<< "${stat##*) }"
    echo $((fields[11] + fields[12]))
}

window_shown() {
    xwininfo -root -tree | grep -qF "\"$1\""
}

# Idle: both windows open side by side, measured over the same interval.
env "${window_env[@]}" "$app_bin" > "$work/app.log" 2>&1 &
app_pid=$!
pids+=("$app_pid")
env "${window_env[@]}" "$bench_bin" bare > "$work/bare.log" 2>&1 &
bare_pid=$!
pids+=("$bare_pid")

sleep "$settle"
for title in "$app_title" "$bare_title"; do
    if ! window_shown "$title"; then
        echo "No window \"$title\" after $settle s:" >&2
        cat "$work/app.log" "$work/bare.log" >&2
        exit 1
    fi
done

echo "Measuring idle CPU over $seconds s, after $settle s of settling, on display $DISPLAY."
app_start=$(cpu_ticks "$app_pid")
bare_start=$(cpu_ticks "$bare_pid")
xvfb_start=$(cpu_ticks "$xvfb_pid")
wall_start=$EPOCHREALTIME
sleep "$seconds"
for pid in "$app_pid" "$bare_pid"; do
    if ! kill -0 "$pid" 2> /dev/null; then
        echo "A window ended while it was measured:" >&2
        cat "$work/app.log" "$work/bare.log" >&2
        exit 1
    fi
done
app_ticks=$(($(cpu_ticks "$app_pid") - app_start))
bare_ticks=$(($(cpu_ticks "$bare_pid") - bare_start))
xvfb_ticks=$(($(cpu_ticks "$xvfb_pid") - xvfb_start))
wall=$(awk -v a="$wall_start" -v b="$EPOCHREALTIME" 'BEGIN { print b - a }')

kill -TERM "$app_pid" "$bare_pid"
wait "$app_pid" "$bare_pid" 2> /dev/null || true

# Appends the milliseconds a window reports for its first paint to the array named second.
first_paint() {
    local out ms
    out=$(timeout 60 env "${window_env[@]}" "$bench_bin" "$1" --first-paint 2> "$work/first-paint.log") || true
    ms=$(sed -n 's/^first paint: \([0-9]*\) ms$/\1/p' <<< "$out")
    if [ -z "$ms" ]; then
        echo "zav-bench-window $1 --first-paint reported no first paint:" >&2
        cat "$work/first-paint.log" >&2
        exit 1
    fi
    local -n into=$2
    into+=("$ms")
}

echo "Measuring the first paint, $runs runs each."
app_paints=()
bare_paints=()
for _ in $(seq "$runs"); do
    first_paint bare bare_paints
    first_paint app app_paints
done

median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
percent() { awk -v t="$1" -v hz="$clk_tck" -v w="$wall" 'BEGIN { printf "%.2f", 100 * t / hz / w }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "n/a" }'; }
verdict() { awk -v r="$1" -v t="$2" 'BEGIN { print (r == "n/a" ? "n/a" : r <= t ? "met" : "NOT met") }'; }

app_paint=$(median "${app_paints[@]}")
bare_paint=$(median "${bare_paints[@]}")
cpu_ratio=$(ratio "$app_ticks" "$bare_ticks")
paint_ratio=$(ratio "$app_paint" "$bare_paint")

echo
printf '%-40s %14s %10s\n' "idle, ${seconds} s" "% of a core" "ticks"
printf '%-40s %14s %10s\n' "zuviver (the application's window)" "$(percent "$app_ticks")" "$app_ticks"
printf '%-40s %14s %10s\n' "zav-bench-window bare" "$(percent "$bare_ticks")" "$bare_ticks"
printf '%-40s %14s %10s\n' "Xvfb (the display of both)" "$(percent "$xvfb_ticks")" "$xvfb_ticks"
echo
printf '%-40s %14s   %s\n' "first paint from process start" "median ms" "runs"
printf '%-40s %14s   %s\n' "zav-bench-window app" "$app_paint" "${app_paints[*]}"
printf '%-40s %14s   %s\n' "zav-bench-window bare" "$bare_paint" "${bare_paints[*]}"
echo
printf 'idle CPU,    application / bare: %s   target <= 1.5: %s\n' "$cpu_ratio" "$(verdict "$cpu_ratio" 1.5)"
printf 'first paint, application / bare: %s   target <= 1.5: %s\n' "$paint_ratio" "$(verdict "$paint_ratio" 1.5)"
if [ "$bare_ticks" -eq 0 ]; then
    echo "(the bare window used less than one clock tick, 1/$clk_tck s, in $seconds s: no ratio of CPU can be given)"
fi
