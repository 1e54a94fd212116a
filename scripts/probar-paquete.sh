#!/usr/bin/env bash
# Tries the Debian package as an administrator would, without touching this
# machine's own installation: its dependencies must resolve here (apt-get
# simulates the install), it installs into fresh roots (dpkg --root, the
# maintainer scripts run without chroot on DPKG_ROOT), the installed
# programs create the demo databases and run one replication, and removing
# and purging it leave nothing of it behind but the logs and the
# administrator's own files. Run as root, after the build:
#   bash scripts/probar-paquete.sh [BUILD_DIR]   (default build)
set -euo pipefail
cd "$(dirname "$0")/.."
compilacion="${1:-build}"
if [ "$(id -u)" -ne 0 ]; then
  echo "dpkg instala como root: ejecute este guion como root" >&2
  exit 1
fi
bash scripts/instalar-dependencias.sh dpkg-dev systemd passwd util-linux

. tests/paquete/comun.sh
construir_paquete "$compilacion"

echo "== apt-get install --simulate $(basename "$paquete")"
apt-get install --simulate "$paquete" >"$trabajo/apt.txt" 2>&1 || {
  cat "$trabajo/apt.txt" >&2
  falla "las dependencias no se resuelven en esta máquina"
}

# dpkg in a root of its own: an empty database, dependencies taken as met
# (apt-get checked them above against this machine).
dpkg_en() {
  local raiz="$1"
  shift
  dpkg --root="$raiz" --force-script-chrootless --force-depends --log=/dev/null "$@" >"$trabajo/dpkg.txt" 2>&1 || {
    cat "$trabajo/dpkg.txt" >&2
    return 1
  }
}
# A root with dpkg's database and the user database of a base system.
raiz_nueva() {
  local raiz="$trabajo/$1"
  mkdir -p "$raiz/var/lib/dpkg/info" "$raiz/var/lib/dpkg/updates" "$raiz/var/lib/dpkg/triggers" "$raiz/etc"
  touch "$raiz/var/lib/dpkg/status"
  echo 'root:x:0:0:root:/root:/bin/sh' >"$raiz/etc/passwd"
  echo 'root:x:0:' >"$raiz/etc/group"
  echo 'root:*:19000:0:99999:7:::' >"$raiz/etc/shadow"
  echo 'root:*::' >"$raiz/etc/gshadow"
  chmod 640 "$raiz/etc/shadow" "$raiz/etc/gshadow"
  echo "$raiz"
}
del_paquete() {  # what is left in a root besides dpkg's database and the user database
  (cd "$1" && find . -mindepth 1 -not -path './var/lib/dpkg' -not -path './var/lib/dpkg/*' \
    -not -regex './etc/\(passwd\|group\|shadow\|gshadow\)-?' | sort)
}
# usuario_del_paquete ROOT: "uid:gid" of the agent's user there, or nothing.
usuario_del_paquete() {
  awk -F: '$1 == "replicador" { print $3 ":" $4 }' "$1/etc/passwd"
}

registro_paquete='[HKEY_LOCAL_MACHINE\Software\TKM\ValdrexERP2017]
Directorio=/var/lib/replicador'
registro_admin='[HKEY_LOCAL_MACHINE\Software\TKM\ValdrexERP2017]
Directorio=/srv/bitacoras-del-administrador'

echo "== Instalación en una raíz nueva"
raiz=$(raiz_nueva raiz)
dpkg_en "$raiz" -i "$paquete"
for archivo in usr/bin/replicador usr/bin/replicador-cli usr/bin/crear-bases usr/share/replicador/compania.sql \
  usr/share/replicador/systemd/replicador.service usr/share/man/man1/replicador-cli.1.gz \
  usr/share/man/man1/replicador.1.gz usr/share/man/man1/crear-bases.1.gz usr/share/applications/replicador.desktop \
  usr/share/icons/hicolor/48x48/apps/replicador.png usr/share/doc/replicador/copyright; do
  [ -f "$raiz/$archivo" ] || falla "no se instaló /$archivo"
done
[ -d "$raiz/var/lib/replicador" ] || falla "no se creó /var/lib/replicador"
[ "$(cat "$raiz/etc/replicador/registro.ini" 2>/dev/null)" = "$registro_paquete" ] || falla "registro.ini: $(cat "$raiz/etc/replicador/registro.ini" 2>&1)"
# The agent's system user, its log directory closed to others, the registry root's.
usuario=$(usuario_del_paquete "$raiz")
grep -Eq '^replicador:x:[0-9]+:[0-9]+:[^:]*:/var/lib/replicador:/usr/sbin/nologin$' "$raiz/etc/passwd" ||
  falla "sin usuario de sistema replicador: $(grep replicador "$raiz/etc/passwd")"
[ -n "$usuario" ] && [ "${usuario%%:*}" -lt 1000 ] || falla "replicador no es un usuario de sistema: $usuario"
[ "$(grep -c '^replicador:' "$raiz/etc/group")" = 1 ] || falla "sin grupo replicador"
[ "$(stat -c '%u:%g %a' "$raiz/var/lib/replicador")" = "$usuario 750" ] ||
  falla "/var/lib/replicador: $(stat -c '%u:%g %a' "$raiz/var/lib/replicador"), no $usuario 750"
[ "$(stat -c '%u:%g %a' "$raiz/etc/replicador/registro.ini")" = "0:0 644" ] ||
  falla "registro.ini: $(stat -c '%u:%g %a' "$raiz/etc/replicador/registro.ini"), no de root"
dpkg_en "$raiz" -i "$paquete"  # a reinstall makes no second user and changes nothing
[ "$(grep -c '^replicador:' "$raiz/etc/passwd")" = 1 ] || falla "la reinstalación creó otro usuario"
[ "$(usuario_del_paquete "$raiz")" = "$usuario" ] || falla "la reinstalación cambió el usuario"
"$raiz/usr/bin/replicador-cli" --version | grep -qx "replicador-cli $(dpkg-deb -f "$paquete" Version)" || falla "--version"

echo "== Corrida de la demostración con los programas instalados, como el usuario del agente"
demo="$trabajo/demo"
"$raiz/usr/bin/crear-bases" --demo "$demo" 2 >/dev/null
# The installed registry names /var/lib/replicador of the target system:
# here that folder lies in the root.
printf '[HKEY_LOCAL_MACHINE\\Software\\TKM\\ValdrexERP2017]\nDirectorio=%s\n' "$raiz/var/lib/replicador" >"$trabajo/registro.ini"
# As the units run it: the agent's user (its uid exists in the root only),
# a /tmp of its own (PrivateTmp: the embedded engine's lock files), and
# the rights the README asks for on a company opened without a server:
# its database files readable and writable by the agent's group, their
# folders searchable.
chmod 755 "$trabajo"
chgrp -R "${usuario#*:}" "$demo"
chmod 750 "$demo" "$demo/datos" "$demo"/datos/*/
chmod 660 "$demo"/datos/general.fdb "$demo"/datos/*/valdrex.fdb
bloqueos="$trabajo/tmp-del-agente"
install -d -m 700 -o "${usuario%%:*}" "$bloqueos"
como_agente() {
  setpriv --reuid="${usuario%%:*}" --regid="${usuario#*:}" --clear-groups -- \
    env REPLICADOR_REGISTRO="$trabajo/registro.ini" ISC_USER=SYSDBA ISC_PASSWORD=masterkey FIREBIRD_LOCK="$bloqueos" "$@"
}
set +e
como_agente "$raiz/usr/bin/replicador-cli" "$demo" - - 001 --una-vez >"$trabajo/corrida.txt" 2>&1
codigo=$?
set -e
cat "$trabajo/corrida.txt"
# The demo's receipt that company 002 refuses (a line without quantity).
[ "$codigo" -eq 1 ] || falla "--una-vez salió con $codigo y no con 1"
[ -s "$raiz/var/lib/replicador/ENVIO.TXT" ] || falla "la corrida no escribió ENVIO.TXT en /var/lib/replicador"
[ "$(stat -c '%u:%g %a' "$raiz/var/lib/replicador/ENVIO.TXT")" = "$usuario 640" ] ||
  falla "ENVIO.TXT: $(stat -c '%u:%g %a' "$raiz/var/lib/replicador/ENVIO.TXT"), no $usuario 640"
estado=$(como_agente "$raiz/usr/bin/replicador-cli" "$demo" 001 --estado --json) || falla "--estado salió con $?"
echo "$estado"
grep -q '"cola":"001","destino":"002","pendientes":1,"fallidos":1,' <<<"$estado" || falla "--estado no muestra el recibo rechazado"

echo "== Desinstalación y purga"
dpkg_en "$raiz" --remove replicador
[ ! -e "$raiz/usr/bin/replicador-cli" ] || falla "--remove dejó los programas"
[ -f "$raiz/etc/replicador/registro.ini" ] || falla "--remove se llevó la configuración"
dpkg_en "$raiz" --purge replicador
quedan=$(del_paquete "$raiz")
# Only the logs of the run stay, with the folders that hold them.
esperados="./etc
./var
./var/lib
./var/lib/replicador
./var/lib/replicador/ENVIO.TXT"
[ "$quedan" = "$esperados" ] || falla "tras la purga quedan:
$quedan"

echo "== Actualización de una versión cuyas unidades corrían como root"
raiz=$(raiz_nueva anterior)
mkdir -p "$raiz/var/lib/replicador" "$raiz/etc/replicador"
echo "línea" >"$raiz/var/lib/replicador/ENVIO.TXT"
echo "secreto" >"$raiz/etc/replicador/ajeno"
chmod 600 "$raiz/etc/replicador/ajeno"
ln -s "$raiz/etc/replicador/ajeno" "$raiz/var/lib/replicador/ERRORES.TXT"
dpkg_en "$raiz" -i "$paquete"
usuario=$(usuario_del_paquete "$raiz")
[ "$(stat -c '%u:%g %a' "$raiz/var/lib/replicador" "$raiz/var/lib/replicador/ENVIO.TXT")" = "$usuario 750
$usuario 640" ] || falla "los registros de root no pasaron al agente: $(ls -ln "$raiz/var/lib/replicador")"
[ "$(stat -c '%u:%g %a' "$raiz/etc/replicador/ajeno")" = "0:0 600" ] || falla "se siguió un enlace del directorio"
chown 4321:4321 "$raiz/var/lib/replicador"
dpkg_en "$raiz" -i "$paquete"
[ "$(stat -c '%u:%g' "$raiz/var/lib/replicador")" = "4321:4321" ] || falla "la reinstalación tomó un directorio dado a otro"

echo "== Instalación donde el administrador ya tiene su registro.ini"
raiz=$(raiz_nueva administrador)
mkdir -p "$raiz/etc/replicador"
echo "$registro_admin" >"$raiz/etc/replicador/registro.ini"
dpkg_en "$raiz" -i "$paquete"
dpkg_en "$raiz" -i "$paquete"  # a reinstall does not touch it either
[ "$(cat "$raiz/etc/replicador/registro.ini")" = "$registro_admin" ] || falla "la instalación cambió el registro.ini del administrador"
dpkg_en "$raiz" --purge replicador
[ "$(cat "$raiz/etc/replicador/registro.ini")" = "$registro_admin" ] || falla "la purga tocó el registro.ini del administrador"
[ "$(del_paquete "$raiz")" = "./etc
./etc/replicador
./etc/replicador/registro.ini
./var
./var/lib" ] || falla "tras la purga quedan: $(del_paquete "$raiz")"

terminar "Paquete probado: $(basename "$paquete")"
