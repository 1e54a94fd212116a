#!/usr/bin/env bash
# Installs what is missing, starts the loopback Firebird server, builds
# everything, cross-builds the agent without a screen for Windows, runs
# every test, embedded and through the server, then all of them again
# under the sanitizers and the branch suites under ThreadSanitizer, tries the
# Debian package in roots of its own (nothing of it stays on this machine),
# and last runs the suites against a Firebird 4 server too (its block below).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/instalar-dependencias.sh
bash scripts/iniciar-servidor.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j2
bash scripts/compilar-windows.sh
QT_QPA_PLATFORM=offscreen ctest --test-dir build --output-on-failure -j2

# The whole suite again, embedded and through the server, built with
# AddressSanitizer and UndefinedBehaviorSanitizer (build-sanitizadores/):
# any report of the project's code fails it.
bash scripts/probar-sanitizadores.sh

# Phase B's workers, each destination on a thread of its own, under
# ThreadSanitizer (build-hilos/).
bash scripts/probar-hilos.sh

bash scripts/probar-paquete.sh build

# --- Firebird 4 ----------------------------------------------------------------
# A Firebird 4 server beside the Firebird 3 one, installed once in a folder of
# its own (Debian's next release, by debootstrap) and started on
# 127.0.0.1:3051 for these tests only: the replication, master data and fault
# suites with every company on it, and groups whose companies run both
# versions, with Firebird 4's own types in a copied table.
bash scripts/instalar-firebird4.sh
trap 'bash scripts/detener-firebird4.sh' EXIT
bash scripts/iniciar-firebird4.sh
cmake -S . -B build -DREPLICADOR_PRUEBAS_FIREBIRD4=ON >/dev/null
QT_QPA_PLATFORM=offscreen ctest --test-dir build --output-on-failure -j2 -L firebird4
bash scripts/detener-firebird4.sh
trap - EXIT
