#!/usr/bin/env bash
# Installs what is missing, starts the loopback Firebird server, builds
# everything, cross-builds the agent without a screen for Windows, runs
# every test, embedded and through the server, then all of them again
# under the sanitizers, and last tries the Debian package in roots of its
# own (nothing of it stays on this machine).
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

bash scripts/probar-paquete.sh build
