#!/usr/bin/env bash
# Several agents on the same queues at once, through the loopback server, as
# many times as asked (default 10): two and four agents of company 001, and
# company 001's download beside company 002's upload, each time over a fresh
# load of N events (default 600) whose tables are then compared. Needs the
# server running (scripts/iniciar-servidor.sh). Prints one line per scenario
# and a summary; exits non-zero when any scenario found a difference.
set -uo pipefail
cd "$(dirname "$0")/.."
veces="${1:-10}"
n="${2:-600}"
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j2 --target carga replicador-cli >/dev/null
fallos=0
for i in $(seq 1 "$veces"); do
  for caso in "--agentes 2" "--agentes 4" "--cruzado"; do
    # shellcheck disable=SC2086
    salida="$(./build/bench/carga "$n" servidor $caso 2>&1)"
    if [ $? -eq 0 ]; then
      echo "vuelta $i, $caso: sin diferencias ($(grep -o '[0-9]* eventos enviados' <<<"$salida"))"
    else
      fallos=$((fallos + 1))
      echo "vuelta $i, $caso: DIFIERE"
      echo "$salida" | tail -20
    fi
  done
done
echo "== $((veces * 3)) escenarios, $fallos con diferencias"
[ "$fallos" -eq 0 ]
