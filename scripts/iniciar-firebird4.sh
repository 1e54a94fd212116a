#!/usr/bin/env bash
# Starts the tests' Firebird 4 server (installed by instalar-firebird4.sh) on
# 127.0.0.1:3051, with the SYSDBA password the tests use (ISC_PASSWORD,
# default masterkey), inside its folder: the databases it opens are paths
# in that folder ("localhost/3051:/tmp/x.fdb" is REPLICADOR_FB4_RAIZ/tmp/x.fdb
# here). A server already answering is left as it is. The Firebird 3 server
# on 3050 is not touched.
set -euo pipefail
raiz="${REPLICADOR_FB4_RAIZ:-/var/lib/replicador-fb4}"
clave="${ISC_PASSWORD:-masterkey}"
sudo=""; [ "$(id -u)" -ne 0 ] && sudo="sudo"
responde() { (exec 3<>/dev/tcp/127.0.0.1/3051) 2>/dev/null; }

[ -f "$raiz/.replicador-instalado" ] || { echo "Firebird 4 no está instalado en $raiz (scripts/instalar-firebird4.sh)" >&2; exit 1; }
responde && exit 0
mountpoint -q "$raiz/proc" || $sudo mount -t proc proc "$raiz/proc"
motor=$(cd "$raiz" && echo usr/lib/*/firebird/4.0)
# The password is set through the embedded engine while no server runs.
echo "create or alter user SYSDBA password '$clave';" \
  | $sudo chroot "$raiz" env FIREBIRD="/$motor" /usr/lib/firebird/4.0/bin/isql-fb -q -user SYSDBA /var/lib/firebird/4.0/system/security4.fdb
$sudo chroot "$raiz" install -d -o firebird -g firebird /run/firebird4.0
# The guardian itself, not the package's /usr/sbin/fbguard: the Firebird 3
# server's init script looks for a running /usr/sbin/fbguard by name and
# would take this one for its own.
$sudo chroot "$raiz" runuser -u firebird -g firebird -- env FIREBIRD="/$motor" \
  /usr/lib/firebird/4.0/bin/fbguard -daemon -forever -pidfile /run/firebird4.0/firebird.pid
for _ in $(seq 1 100); do responde && break; sleep 0.1; done
responde || { echo "El servidor Firebird 4 no responde en 127.0.0.1:3051" >&2; exit 1; }
