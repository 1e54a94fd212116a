#!/usr/bin/env bash
# The load run by hand: N events in all (default 10000), half queued by each
# company, drained by runs of the default size and compared table by table;
# first through the loopback server (the figures to report), then embedded.
# Needs the server running (scripts/iniciar-servidor.sh). Exits non-zero when
# either run finds a difference.
set -euo pipefail
cd "$(dirname "$0")/.."
n="${1:-10000}"
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j2 --target carga
echo "== carga de la máquina: $(uptime)"
codigo=0
for modo in servidor embebido; do
  echo
  ./build/bench/carga "$n" "$modo" || codigo=1
done
exit "$codigo"
