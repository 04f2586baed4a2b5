#!/usr/bin/env bash
# Builds the project's code with AddressSanitizer and UndefinedBehaviorSanitizer
# into build-sanitized/ (JUCE's modules stay uninstrumented) and runs every
# test there, the fuzz tests included. Fails on any sanitizer report, also one
# from a child process such as the application binary that a test runs.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
cmake -S . -B build-sanitized -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=ON -DZAV_SANITIZE=ON > /dev/null
cmake --build build-sanitized -j"$(nproc)"

reports="$PWD/build-sanitized/reports"
rm -rf "$reports"
mkdir -p "$reports"
chmod 1777 "$reports"   # tests also run the application as another user
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:log_path=$reports/asan"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:log_path=$reports/ubsan"

status=0
ctest --test-dir build-sanitized --output-on-failure -j"$(nproc)" || status=$?

if compgen -G "$reports/*" > /dev/null; then
    echo "Sanitizer reports:"
    cat "$reports"/*
    status=1
fi

exit $status
