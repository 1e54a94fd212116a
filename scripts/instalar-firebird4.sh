#!/usr/bin/env bash
# Installs, once, a Firebird 4 server for the tests beside the loopback
# Firebird 3 one: the package of Debian's next release (trixie) in a folder
# of its own made by debootstrap, so that nothing of it reaches this
# machine's packages, listening on 127.0.0.1:3051 only. The folder is
# REPLICADOR_FB4_RAIZ (default /var/lib/replicador-fb4); once it is complete
# a later call only checks its settings. Start and stop it with
# iniciar-firebird4.sh and detener-firebird4.sh.
set -euo pipefail
cd "$(dirname "$0")"
raiz="${REPLICADOR_FB4_RAIZ:-/var/lib/replicador-fb4}"
clave="${ISC_PASSWORD:-masterkey}"
puerto=3051
espejo="${REPLICADOR_FB4_ESPEJO:-http://deb.debian.org/debian}"
sudo=""; [ "$(id -u)" -ne 0 ] && sudo="sudo"

# The listening port and address, whatever the package wrote.
configurar() {
  local conf="$1/etc/firebird/4.0/firebird.conf"
  $sudo sed -i -E -e '/^[[:space:]]*include[[:space:]]+service-port\.conf/d' \
    -e '/^[[:space:]]*(RemoteServicePort|RemoteBindAddress)[[:space:]]*=/d' "$conf"
  printf 'RemoteServicePort = %s\nRemoteBindAddress = 127.0.0.1\n' "$puerto" | $sudo tee -a "$conf" >/dev/null
}

if [ -f "$raiz/.replicador-instalado" ]; then
  configurar "$raiz"
  exit 0
fi

bash instalar-dependencias.sh debootstrap
nuevo="$raiz.nuevo"
desmontar() { if mountpoint -q "$nuevo/proc" 2>/dev/null; then $sudo umount "$nuevo/proc"; fi; }
trap desmontar EXIT
desmontar
$sudo rm -rf "$nuevo"
echo "Firebird 4: debootstrap de trixie en $raiz (una sola vez)" >&2
$sudo debootstrap --variant=minbase trixie "$nuevo" "$espejo" >/dev/null
# No service may start inside the folder while packages install (it would
# take the Firebird 3 server's port).
printf '#!/bin/sh\nexit 101\n' | $sudo tee "$nuevo/usr/sbin/policy-rc.d" >/dev/null
$sudo chmod 755 "$nuevo/usr/sbin/policy-rc.d"
$sudo mount -t proc proc "$nuevo/proc"
for pregunta in first_install new_password upgrade_reconfigure; do
  echo "firebird4.0-server shared/firebird/sysdba_password/$pregunta password $clave"
done | $sudo chroot "$nuevo" debconf-set-selections
$sudo chroot "$nuevo" apt-get update -qq
$sudo chroot "$nuevo" env DEBIAN_FRONTEND=noninteractive \
  apt-get install -y -qq --no-install-recommends firebird4.0-server firebird4.0-utils >/dev/null
$sudo chroot "$nuevo" apt-get clean
desmontar
configurar "$nuevo"
$sudo touch "$nuevo/.replicador-instalado"
$sudo mv "$nuevo" "$raiz"
