#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the demo need, or
# the packages named as arguments, those that are missing.
set -euo pipefail
paquetes=(build-essential cmake pkg-config libgtest-dev libgmock-dev
  firebird-dev libfbclient2 firebird3.0-server-core firebird3.0-utils firebird3.0-server
  qt6-base-dev qt6-base-dev-tools libgl1-mesa-dev xvfb xauth
  qt6-translations-l10n  # Qt's own texts in Spanish
  libxlsxwriter-dev unzip  # the workbook export, and its test reading it back
  desktop-file-utils lintian file  # the package's checks
  systemd)  # systemd-analyze checks the example units of the package
if [ $# -gt 0 ]; then paquetes=("$@"); fi
faltan=()
for p in "${paquetes[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || faltan+=("$p")
done
if [ ${#faltan[@]} -gt 0 ]; then
  sudo=""; [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get update -qq
  # The server package asks nothing when told so; it picks a random SYSDBA password.
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${faltan[@]}" >/dev/null
fi
