#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer
# (REPLICADOR_SANITIZADORES) in a folder of its own and runs the whole suite
# with them, embedded and through the loopback server (which must be
# running: scripts/iniciar-servidor.sh). Any report fails its test: an
# undefined behaviour stops the program, a memory error too, and a leak at
# exit makes it end with an error. The only reports allowed are named in
# tests/sanitizadores.supp (the Firebird client's own allocations at the
# first attachment, kept until the process ends).
#   bash scripts/probar-sanitizadores.sh [BUILD_DIR]   (default build-sanitizadores)
set -euo pipefail
cd "$(dirname "$0")/.."
salida="${1:-build-sanitizadores}"

cmake -S . -B "$salida" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DREPLICADOR_SANITIZADORES=ON >/dev/null
cmake --build "$salida" -j2

supresiones="$PWD/tests/sanitizadores.supp"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=1:strict_string_checks=1"
export LSAN_OPTIONS="suppressions=$supresiones:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
QT_QPA_PLATFORM=offscreen ctest --test-dir "$salida" --output-on-failure -j2
