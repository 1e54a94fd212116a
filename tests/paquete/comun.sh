# Shared by the package's checks (sourced): a work folder removed on exit,
# failures counted rather than stopping at the first, and the package built
# by CPack from a build folder.
trabajo=$(mktemp -d)
trap 'rm -rf "$trabajo"' EXIT
fallos=0
falla() {
  echo "FALLA: $*" >&2
  fallos=$((fallos + 1))
}

# construir_paquete BUILD_DIR: builds it into the work folder; sets $paquete.
construir_paquete() {
  cpack --config "$1/CPackConfig.cmake" -B "$trabajo/paquete" >"$trabajo/cpack.txt" 2>&1 || {
    cat "$trabajo/cpack.txt" >&2
    exit 1
  }
  paquete=$(echo "$trabajo"/paquete/replicador_*_*.deb)
  [ -f "$paquete" ] || {
    echo "cpack no dejó replicador_*.deb" >&2
    exit 1
  }
}

# terminar MESSAGE: exit 1 if anything failed, else say MESSAGE.
terminar() {
  [ "$fallos" -eq 0 ] || exit 1
  echo "$1"
}
