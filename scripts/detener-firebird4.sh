#!/usr/bin/env bash
# Stops the tests' Firebird 4 server started by iniciar-firebird4.sh: its
# guardian first (which would start the server again), then the server,
# each by its own pid; the Firebird 3 server is not touched. Nothing
# running is not an error.
set -euo pipefail
raiz="${REPLICADOR_FB4_RAIZ:-/var/lib/replicador-fb4}"
sudo=""; [ "$(id -u)" -ne 0 ] && sudo="sudo"
responde() { (exec 3<>/dev/tcp/127.0.0.1/3051) 2>/dev/null; }

# Whether `pid` is a process running inside the folder.
delFolder() { [ -n "$1" ] && [ "$($sudo readlink "/proc/$1/root" 2>/dev/null)" = "$(realpath "$raiz")" ]; }

archivo="$raiz/run/firebird4.0/firebird.pid"
servidor=$(cat "$archivo" 2>/dev/null || true)
if delFolder "$servidor"; then
  guardian=$(awk '{print $4}' "/proc/$servidor/stat")
  delFolder "$guardian" && grep -q fbguard "/proc/$guardian/cmdline" && $sudo kill -TERM "$guardian"
  for _ in $(seq 1 100); do [ -d "/proc/$servidor" ] || break; sleep 0.1; done
  if [ -d "/proc/$servidor" ]; then $sudo kill -KILL "$servidor"; fi
fi
$sudo rm -f "$archivo"
for _ in $(seq 1 50); do responde || break; sleep 0.1; done
if mountpoint -q "$raiz/proc"; then $sudo umount "$raiz/proc"; fi
! responde || { echo "El servidor Firebird 4 sigue respondiendo en 127.0.0.1:3051" >&2; exit 1; }
