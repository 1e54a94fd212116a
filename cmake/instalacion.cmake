# What `cmake --install` puts where, and the Debian package CPack builds from
# the same rules (`cpack` in the build directory):
#   bin/                         replicador, replicador-cli, crear-bases
#   share/replicador/            the schema scripts of the business databases
#   share/replicador/systemd/    example units and their environment file
#   share/man/man1/              replicador-cli.1.gz and replicador.1.gz, from their usage
#                                texts; crear-bases.1.gz, written by hand
#   share/applications/          replicador.desktop, the window's menu entry
#   share/icons/hicolor/         its icon, drawn by dibujar-icono
#   share/doc/replicador/        README.md and its pictures, copyright, changelog.gz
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
install(FILES docs/ventana-principal.png docs/mensajes-error.png DESTINATION ${REPLICADOR_DOC}/docs)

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

# The manual pages of the agents, written from `PROGRAM --ayuda` once the
# program is built, so the two never say different things; crear-bases'
# is written by hand (packaging/man).
set(PAGINAS_MANUAL)
foreach(programa replicador-cli replicador)
  if(NOT TARGET ${programa})
    continue()
  endif()
  set(pagina ${CMAKE_CURRENT_BINARY_DIR}/man/${programa}.1)
  add_custom_command(
    OUTPUT ${pagina}.gz
    COMMAND ${CMAKE_COMMAND} -DPROGRAMA=$<TARGET_FILE:${programa}> -DVERSION=${PROJECT_VERSION}
            -DSALIDA=${pagina} -P ${CMAKE_CURRENT_SOURCE_DIR}/cmake/pagina-manual.cmake
    DEPENDS ${programa} ${CMAKE_CURRENT_SOURCE_DIR}/cmake/pagina-manual.cmake
    COMMENT "Manual page of ${programa}")
  list(APPEND PAGINAS_MANUAL ${pagina}.gz)
endforeach()
set(VERSION ${PROJECT_VERSION})
configure_file(packaging/man/crear-bases.1 ${CMAKE_CURRENT_BINARY_DIR}/man/crear-bases.1 @ONLY)
# -n: no name or time stamp in the archive, so a rebuild gives the same bytes.
add_custom_command(
  OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/man/crear-bases.1.gz
  COMMAND gzip -9nkf ${CMAKE_CURRENT_BINARY_DIR}/man/crear-bases.1
  DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/man/crear-bases.1)
list(APPEND PAGINAS_MANUAL ${CMAKE_CURRENT_BINARY_DIR}/man/crear-bases.1.gz)
add_custom_target(pagina-manual ALL DEPENDS ${PAGINAS_MANUAL})
install(FILES ${PAGINAS_MANUAL} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The window's menu entry and its icon, at the sizes desktops ask for.
if(TARGET dibujar-icono)
  set(ICONOS ${CMAKE_CURRENT_BINARY_DIR}/iconos)
  set(LADOS_ICONO 16 24 32 48 64 128 256)
  set(ICONOS_DIBUJADOS)
  foreach(lado ${LADOS_ICONO})
    list(APPEND ICONOS_DIBUJADOS ${ICONOS}/${lado}x${lado}/apps/replicador.png)
  endforeach()
  add_custom_command(
    OUTPUT ${ICONOS_DIBUJADOS}
    COMMAND dibujar-icono ${ICONOS} ${LADOS_ICONO}
    DEPENDS dibujar-icono
    COMMENT "Icon of the desktop agent")
  add_custom_target(iconos ALL DEPENDS ${ICONOS_DIBUJADOS})
  install(DIRECTORY ${ICONOS}/ DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor)
  install(FILES packaging/escritorio/replicador.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
endif()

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

# Who answers for the package: -DREPLICADOR_MANTENEDOR="Name <address>", by
# default the Debian packaging variables of whoever configures the build.
if(DEFINED ENV{DEBEMAIL} AND DEFINED ENV{DEBFULLNAME})
  set(mantenedor "$ENV{DEBFULLNAME} <$ENV{DEBEMAIL}>")
else()
  set(mantenedor "Equipo de Replicador <replicador@example.com>")
endif()
set(REPLICADOR_MANTENEDOR "${mantenedor}" CACHE STRING "Maintainer of the Debian package: Name <address>")
string(REGEX REPLACE " *<.*$" "" titular "${REPLICADOR_MANTENEDOR}")
set(REPLICADOR_TITULAR "${titular}" CACHE STRING "Copyright holder named in the package's copyright file")

# The package's copyright and its changelog (gzipped, as Debian keeps them).
configure_file(packaging/debian/copyright.in ${CMAKE_CURRENT_BINARY_DIR}/debian/copyright @ONLY)
configure_file(packaging/debian/changelog.in ${CMAKE_CURRENT_BINARY_DIR}/debian/changelog @ONLY)
add_custom_command(
  OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/debian/changelog.gz
  COMMAND gzip -9nkf ${CMAKE_CURRENT_BINARY_DIR}/debian/changelog
  DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/debian/changelog)
add_custom_target(registro-cambios ALL DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/debian/changelog.gz)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/debian/copyright ${CMAKE_CURRENT_BINARY_DIR}/debian/changelog.gz
        DESTINATION ${REPLICADOR_DOC})
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME replicador)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${REPLICADOR_MANTENEDOR}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "agente de replicación de las bases de las compañías (Firebird)")
# Lines under 80 characters, as Debian's tools show them.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "Vacía las colas REPLICA_EVENTOS de las bases de las compañías del ERP en\n"
  "ambos sentidos: copia cada documento o registro maestro en la base de la\n"
  "otra compañía, marca lo enviado y guarda el mensaje de la base en lo que\n"
  "falló. Trae el agente con ventana (replicador), el agente sin pantalla\n"
  "(replicador-cli) con unidades de systemd de ejemplo, y crear-bases.")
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
# a folder as server location); Qt's own texts in Spanish.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "firebird3.0-server-core, qt6-translations-l10n")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_BINARY_DIR}/debian/postinst
                                       ${CMAKE_CURRENT_BINARY_DIR}/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
