# What `cmake --install` puts where, and the Debian package CPack builds from
# the same rules (`cpack` in the build directory):
#   bin/                         replicador, replicador-cli, crear-bases
#   share/replicador/            the schema scripts of the business databases
#   share/replicador/systemd/    example units and their environment file
#   share/man/man1/              replicador-cli.1.gz, from its usage text
#   share/doc/replicador/        README.md and its picture
# The package also creates the system user replicador, /var/lib/replicador
# (its own) and, unless there is one, /etc/replicador/registro.ini naming it
# (packaging/debian/postinst.in).
include(GNUInstallDirs)

set(REPLICADOR_DATOS "${CMAKE_INSTALL_DATADIR}/replicador")
set(REPLICADOR_DOC "${CMAKE_INSTALL_DATADIR}/doc/replicador")

install(TARGETS replicador-cli crear-bases RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET replicador)
  install(TARGETS replicador RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
install(FILES schema/general.sql schema/compania.sql schema/demo_compania.sql DESTINATION ${REPLICADOR_DATOS})
install(FILES README.md DESTINATION ${REPLICADOR_DOC})
install(FILES docs/ventana-principal.png DESTINATION ${REPLICADOR_DOC}/docs)

# The units name the programs by the prefix they are installed under, which
# is known only when installing (the package installs under /usr).
foreach(unidad replicador.service replicador-una-vez.service replicador-una-vez.timer replicador.env)
  install(CODE "
    set(BINDIR \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
    set(DATADIR \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}\")
    set(destino \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${REPLICADOR_DATOS}/systemd/${unidad}\")
    message(STATUS \"Installing: \${destino}\")
    configure_file(\"${CMAKE_CURRENT_SOURCE_DIR}/packaging/systemd/${unidad}\" \"\${destino}\" @ONLY)
    list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${destino}\")")
endforeach()

# The manual page, written from `replicador-cli --ayuda` once the program is built.
set(PAGINA_MANUAL ${CMAKE_CURRENT_BINARY_DIR}/replicador-cli.1)
add_custom_command(
  OUTPUT ${PAGINA_MANUAL}.gz
  COMMAND ${CMAKE_COMMAND} -DPROGRAMA=$<TARGET_FILE:replicador-cli> -DVERSION=${PROJECT_VERSION}
          -DSALIDA=${PAGINA_MANUAL} -P ${CMAKE_CURRENT_SOURCE_DIR}/cmake/pagina-manual.cmake
  DEPENDS replicador-cli ${CMAKE_CURRENT_SOURCE_DIR}/cmake/pagina-manual.cmake
  COMMENT "Manual page of replicador-cli")
add_custom_target(pagina-manual ALL DEPENDS ${PAGINA_MANUAL}.gz)
install(FILES ${PAGINA_MANUAL}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# Maintainer scripts: the agent's user, its directory and the registry stand-in.
set(USUARIO replicador)
set(BITACORAS "ENVIO.TXT errorenvio.txt ERRORES.TXT")
set(DIRECTORIO /var/lib/replicador)
set(REGISTRO /etc/replicador/registro.ini)
set(SECCION "[HKEY_LOCAL_MACHINE\\Software\\TKM\\ValdrexERP2017]")
foreach(guion postinst postrm)
  configure_file(packaging/debian/${guion}.in ${CMAKE_CURRENT_BINARY_DIR}/debian/${guion} @ONLY
                 FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ
                                  WORLD_EXECUTE)
endforeach()

set(REPLICADOR_MANTENEDOR "Replicador <replicador@localhost>" CACHE STRING "Maintainer of the Debian package")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME replicador)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${REPLICADOR_MANTENEDOR}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "agente de replicación de las bases de las compañías (Firebird)")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "Vacía las colas REPLICA_EVENTOS de las bases de las compañías del ERP en ambos sentidos: copia cada "
  "documento o registro maestro en la base de la otra compañía, marca lo enviado y guarda el mensaje de la "
  "base en lo que falló. Trae el agente con ventana (replicador), el agente sin pantalla (replicador-cli) "
  "con unidades de systemd de ejemplo, y crear-bases.")
# Installed under /usr with DESTDIR, so the install-time prefix the units
# are written with is /usr and not the staging folder.
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
# The libraries the programs link (the Firebird client, Qt 6, the C++
# runtime) come from dpkg-shlibdeps; Qt loads its platform plugins at run
# time, so those are named here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# passwd: useradd, for the agent's user.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, passwd")
# The embedded engine, for databases opened without a server (crear-bases,
# a folder as server location).
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "firebird3.0-server-core")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_BINARY_DIR}/debian/postinst
                                       ${CMAKE_CURRENT_BINARY_DIR}/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
