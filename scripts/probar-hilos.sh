#!/usr/bin/env bash
# Phase B's workers under ThreadSanitizer: builds the suites that run several
# destinations at once in build-hilos/ (-DREPLICADOR_TSAN=ON, no desktop) and
# runs them embedded and through the loopback server (which must be running).
# Reports from inside the Firebird libraries are suppressed by name
# (tests/hilos.supp); any other report fails.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build-hilos -DCMAKE_BUILD_TYPE=RelWithDebInfo -DREPLICADOR_TSAN=ON -DREPLICADOR_ESCRITORIO=OFF >/dev/null
cmake --build build-hilos -j2 --target sucursales_test
export TSAN_OPTIONS="suppressions=$PWD/tests/hilos.supp halt_on_error=1 second_deadlock_stack=1"
./build-hilos/tests/sucursales_test
REPLICADOR_PRUEBAS_SERVIDOR=localhost ./build-hilos/tests/sucursales_test
