#!/usr/bin/env bash
# Builds the Debian package with CPack and checks what it holds and what it
# declares, without installing it:
#   comprobar_paquete.sh BUILD_DIR
set -euo pipefail
. "$(dirname "$0")/comun.sh"
construir_paquete "$1"

# Contents: exactly these files, the programs executable.
esperados="./usr/bin/crear-bases
./usr/bin/replicador
./usr/bin/replicador-cli
./usr/share/applications/replicador.desktop
./usr/share/doc/replicador/README.md
./usr/share/doc/replicador/changelog.gz
./usr/share/doc/replicador/copyright
./usr/share/doc/replicador/docs/mensajes-error.png
./usr/share/doc/replicador/docs/ventana-principal.png
./usr/share/icons/hicolor/128x128/apps/replicador.png
./usr/share/icons/hicolor/16x16/apps/replicador.png
./usr/share/icons/hicolor/24x24/apps/replicador.png
./usr/share/icons/hicolor/256x256/apps/replicador.png
./usr/share/icons/hicolor/32x32/apps/replicador.png
./usr/share/icons/hicolor/48x48/apps/replicador.png
./usr/share/icons/hicolor/64x64/apps/replicador.png
./usr/share/man/man1/crear-bases.1.gz
./usr/share/man/man1/replicador-cli.1.gz
./usr/share/man/man1/replicador.1.gz
./usr/share/replicador/compania.sql
./usr/share/replicador/demo_compania.sql
./usr/share/replicador/general.sql
./usr/share/replicador/systemd/replicador-una-vez.service
./usr/share/replicador/systemd/replicador-una-vez.timer
./usr/share/replicador/systemd/replicador.env
./usr/share/replicador/systemd/replicador.service"
listado=$(dpkg-deb -c "$paquete")
archivos=$(awk '$1 !~ /^d/ {print $6}' <<<"$listado" | sort)
[ "$archivos" = "$esperados" ] || falla "contenido distinto:
$(diff <(echo "$esperados") <(echo "$archivos") || true)"
for programa in crear-bases replicador replicador-cli; do
  grep -q "^-rwxr-xr-x root/root .* ./usr/bin/$programa\$" <<<"$listado" || falla "$programa no es ejecutable de root"
done

# Declared dependencies: the Firebird client, the Qt 6 libraries and their
# platform plugins; the embedded engine recommended.
depende=$(dpkg-deb -f "$paquete" Depends)
nombres=$(tr ',' '\n' <<<"$depende" | sed 's/^ *//; s/ .*//')
for dependencia in libfbclient2 libqt6core6 libqt6gui6 libqt6widgets6 qt6-qpa-plugins libstdc++6 libxlsxwriter4 passwd; do
  grep -Fxq "$dependencia" <<<"$nombres" || falla "Depends sin $dependencia: $depende"
done
[ "$(dpkg-deb -f "$paquete" Recommends)" = "firebird3.0-server-core, qt6-translations-l10n" ] ||
  falla "Recommends: $(dpkg-deb -f "$paquete" Recommends)"
mantenedor=$(dpkg-deb -f "$paquete" Maintainer)
grep -Eq '^[^<]+ <[^@ ]+@[^@ ]+\.[a-z]+>$' <<<"$mantenedor" || falla "Maintainer: $mantenedor"
[ "$(dpkg-deb -f "$paquete" Package)" = replicador ] || falla "Package: $(dpkg-deb -f "$paquete" Package)"

# Maintainer scripts: the log directory and the registry stand-in.
dpkg-deb -e "$paquete" "$trabajo/control"
for guion in postinst postrm; do
  [ -x "$trabajo/control/$guion" ] || falla "sin $guion ejecutable"
  sh -n "$trabajo/control/$guion" || falla "$guion no es sh válido"
done
grep -q 'Directorio=/var/lib/replicador' "$trabajo/control/postinst" || falla "postinst sin el directorio"
grep -q '/etc/replicador/registro.ini' "$trabajo/control/postinst" || falla "postinst sin el registro"
grep -q 'useradd .*--system' "$trabajo/control/postinst" || falla "postinst no crea el usuario del agente"

# The units call the programs where the package puts them, and systemd
# reads them without a complaint.
dpkg-deb -x "$paquete" "$trabajo/raiz"
unidades="$trabajo/raiz/usr/share/replicador/systemd"
for unidad in replicador.service replicador-una-vez.service; do
  grep -q '^ExecStart=/usr/bin/replicador-cli ${REPLICADOR_SERVIDOR} - - ${REPLICADOR_COMPANIA} ' "$unidades/$unidad" ||
    falla "$unidad no llama a /usr/bin/replicador-cli con usuario y clave del entorno"
  grep -q '^EnvironmentFile=/etc/replicador/replicador.env$' "$unidades/$unidad" || falla "$unidad sin su archivo de entorno"
  # Run as the agent's user, with what a program that only talks to
  # database servers and writes its log folder needs, and nothing more.
  for linea in User=replicador Group=replicador UMask=0027 ReadWritePaths=/var/lib/replicador ProtectSystem=strict \
    ProtectHome=yes PrivateTmp=yes PrivateDevices=yes NoNewPrivileges=yes CapabilityBoundingSet= \
    RestrictAddressFamilies='AF_UNIX AF_INET AF_INET6' SystemCallFilter=@system-service; do
    grep -qxF "$linea" "$unidades/$unidad" || falla "$unidad sin $linea"
  done
done
if command -v systemd-analyze >/dev/null; then
  mkdir "$trabajo/unidades"
  for unidad in replicador.service replicador-una-vez.service replicador-una-vez.timer; do
    sed "s|/usr/bin/|$trabajo/raiz/usr/bin/|" "$unidades/$unidad" >"$trabajo/unidades/$unidad"
  done
  quejas=$(cd "$trabajo/unidades" && systemd-analyze verify --man=no "$PWD"/replicador.service \
    "$PWD"/replicador-una-vez.service "$PWD"/replicador-una-vez.timer 2>&1) || true
  [ -z "$quejas" ] || falla "systemd-analyze verify: $quejas"
  # Exposure as systemd rates it (0 to 10): 9.6 as root with no protection.
  for unidad in replicador.service replicador-una-vez.service; do
    nota=$(systemd-analyze security --offline=true --no-pager "$trabajo/unidades/$unidad" 2>/dev/null |
      sed -n 's/^→ Overall exposure level for .*: \([0-9.]*\) .*/\1/p')
    echo "$unidad: exposición $nota"
    awk -v n="$nota" 'BEGIN { exit !(n != "" && n <= 2.0) }' || falla "$unidad: exposición ${nota:-desconocida}, más de 2.0"
  done
fi

# The manual pages: the agents' are their usage texts; every one names the
# files and gives examples.
pagina=$(zcat "$trabajo/raiz/usr/share/man/man1/replicador-cli.1.gz")
for texto in '^\.TH REPLICADOR-CLI 1' '^\.SH SINOPSIS' '^\.B \\-\\-estado$' '^\.B ISC_PASSWORD$' 'replicador 1\.'; do
  grep -q "$texto" <<<"$pagina" || falla "la página del manual no tiene $texto"
done
for programa in replicador replicador-cli crear-bases; do
  pagina=$(zcat "$trabajo/raiz/usr/share/man/man1/$programa.1.gz")
  for texto in '^\.SH ARCHIVOS' '^\.SH EJEMPLOS' "^$programa "; do
    grep -q -- "$texto" <<<"$(sed 's/\\-/-/g' <<<"$pagina")" || falla "la página de $programa no tiene $texto"
  done
done
for archivo in ENVIO.TXT errorenvio.txt ERRORES.TXT SERVIDORES.cfg /etc/replicador/registro.ini; do
  zcat "$trabajo/raiz/usr/share/man/man1/replicador.1.gz" | sed 's/\\-/-/g' | grep -qF "$archivo" ||
    falla "la página de replicador no nombra $archivo"
done

# The menu entry runs the window with its icon.
entrada="$trabajo/raiz/usr/share/applications/replicador.desktop"
grep -qx 'Exec=replicador' "$entrada" || falla "la entrada de menú no ejecuta replicador"
grep -qx 'Icon=replicador' "$entrada" || falla "la entrada de menú sin el icono"
if command -v desktop-file-validate >/dev/null; then
  quejas=$(desktop-file-validate "$entrada" 2>&1) || falla "desktop-file-validate: $quejas"
fi
file "$trabajo/raiz/usr/share/icons/hicolor/48x48/apps/replicador.png" | grep -q 'PNG image data, 48 x 48' ||
  falla "el icono de 48 x 48 no es una imagen de ese tamaño"

# Debian's own checks: no error.
if command -v lintian >/dev/null; then
  lintian --tag-display-limit 0 "$paquete" >"$trabajo/lintian.txt" 2>&1 || true
  if grep -q '^E: ' "$trabajo/lintian.txt"; then falla "lintian:
$(grep '^E: ' "$trabajo/lintian.txt")"; fi
fi

terminar "Paquete correcto: $(basename "$paquete")"
