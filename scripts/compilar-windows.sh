#!/usr/bin/env bash
# Cross-builds the agent without a screen (db/, engine/, handlers/, cli/) for
# Windows with Debian's mingw-w64 tool chain, so that the Windows-only code
# (the registry) is compiled on every change. The sources are those of the
# top-level CMakeLists.txt, picked up the same way (handlers/*.cpp by glob).
# Needs nothing from the network but Debian's packages.
#   bash scripts/compilar-windows.sh [BUILD_DIR]   (default build-windows)
set -euo pipefail
cd "$(dirname "$0")/.."
salida="${1:-build-windows}"
triple=x86_64-w64-mingw32

bash scripts/instalar-dependencias.sh cmake g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 firebird-dev

# The client's headers as firebird-dev installs them, on their own: the rest
# of /usr/include belongs to Linux.
apoyo="$salida/firebird"
rm -rf "$apoyo"
mkdir -p "$apoyo/include/firebird" "$apoyo/lib"
cp /usr/include/firebird/*.h "$apoyo/include/firebird/"
cp /usr/include/ibase.h /usr/include/iberror.h "$apoyo/include/"
# An import library for fbclient.dll: the object-oriented API needs its one
# entry point.
printf 'LIBRARY fbclient.dll\nEXPORTS\n    fb_get_master_interface\n' >"$apoyo/lib/fbclient.def"
"$triple-dlltool" -d "$apoyo/lib/fbclient.def" -l "$apoyo/lib/libfbclient.a"

cmake -S . -B "$salida" -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64.cmake" -DCMAKE_BUILD_TYPE=Release \
  -DREPLICADOR_SOLO_AGENTE=ON -DREPLICADOR_ESCRITORIO=OFF \
  -DFIREBIRD_INCLUDE="$PWD/$apoyo/include" -DFBCLIENT_LIB="$PWD/$apoyo/lib/libfbclient.a" >/dev/null
cmake --build "$salida" -j2

# A Windows program that takes the database client and the registry from
# Windows' own DLLs.
exe="$salida/replicador-cli.exe"
importa=$("$triple-objdump" -p "$exe" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr 'A-Z' 'a-z')
for dll in fbclient.dll advapi32.dll; do
  if ! grep -qx "$dll" <<<"$importa"; then
    echo "$exe no importa $dll" >&2
    exit 1
  fi
done
echo "Compilado para Windows: $exe"
