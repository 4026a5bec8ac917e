# What `cmake --install` lays out, apart from the data files: the program
# under lib/pipkin/, links to it on the command path, the desktop entry,
# AppStream data, icons and manual pages.
include(GNUInstallDirs)

# lib/pipkin/ whatever the platform's library directory: the program finds
# its own files beside itself, and the layout is the same for every prefix.
set(PIPKIN_INSTALL_DIR lib/pipkin)

install(TARGETS pipkin pipkin-blocklist RUNTIME DESTINATION ${PIPKIN_INSTALL_DIR})
install(TARGETS pipkin_web_extension
        LIBRARY DESTINATION ${PIPKIN_INSTALL_DIR}/webextension)

# Relative links, so that they hold for any prefix and inside a package's
# staging directory; the program resolves them through /proc/self/exe.
file(RELATIVE_PATH pipkin_from_bin /${CMAKE_INSTALL_BINDIR} /${PIPKIN_INSTALL_DIR})
set(pipkin_links_dir ${CMAKE_BINARY_DIR}/install-links)
file(MAKE_DIRECTORY ${pipkin_links_dir})
foreach(program pipkin pipkin-blocklist)
  file(CREATE_LINK ${pipkin_from_bin}/${program} ${pipkin_links_dir}/${program}
       SYMBOLIC)
  install(FILES ${pipkin_links_dir}/${program} DESTINATION ${CMAKE_INSTALL_BINDIR})
endforeach()

install(FILES man/pipkin.1 man/pipkin-blocklist.1
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

install(FILES desktop/org.moravik.Pipkin.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
foreach(size 48x48 64x64 128x128)
  install(FILES desktop/icons/${size}/org.moravik.Pipkin.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}/apps)
endforeach()
install(FILES desktop/icons/org.moravik.Pipkin.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

# The desktop entry is written at install time, for the prefix given to
# `cmake --install --prefix`.
install(CODE "
  set(PIPKIN_DESKTOP_TEMPLATE \"${CMAKE_SOURCE_DIR}/desktop/org.moravik.Pipkin.desktop.in\")
  set(PIPKIN_DESKTOP_ENTRY \"${CMAKE_BINARY_DIR}/org.moravik.Pipkin.desktop\")
  set(PIPKIN_BIN_DIR \"${CMAKE_INSTALL_BINDIR}\")
  set(PIPKIN_APPLICATIONS_DIR \"${CMAKE_INSTALL_DATADIR}/applications\")
  include(\"${CMAKE_SOURCE_DIR}/cmake/install-desktop-entry.cmake\")")

# The system service of locked accounts: pipkind beside the program, its
# bus policy, activation file, interface and systemd unit, and the
# administrator's pipkin-admin on root's command path.
install(TARGETS pipkind pipkin-admin RUNTIME DESTINATION ${PIPKIN_INSTALL_DIR})
file(RELATIVE_PATH pipkin_from_sbin /${CMAKE_INSTALL_SBINDIR} /${PIPKIN_INSTALL_DIR})
file(CREATE_LINK ${pipkin_from_sbin}/pipkin-admin
     ${pipkin_links_dir}/pipkin-admin SYMBOLIC)
install(FILES ${pipkin_links_dir}/pipkin-admin DESTINATION ${CMAKE_INSTALL_SBINDIR})
install(FILES man/pipkin-admin.8 DESTINATION ${CMAKE_INSTALL_MANDIR}/man8)
set(PIPKIND ${CMAKE_INSTALL_PREFIX}/${PIPKIN_INSTALL_DIR}/pipkind)
configure_file(data/dbus/org.moravik.Pipkin1.service.in
  ${CMAKE_BINARY_DIR}/org.moravik.Pipkin1.service @ONLY)
configure_file(data/systemd/pipkind.service.in
  ${CMAKE_BINARY_DIR}/pipkind.service @ONLY)
install(FILES data/dbus/org.moravik.Pipkin1.conf
        DESTINATION ${CMAKE_INSTALL_DATADIR}/dbus-1/system.d)
install(FILES ${CMAKE_BINARY_DIR}/org.moravik.Pipkin1.service
        DESTINATION ${CMAKE_INSTALL_DATADIR}/dbus-1/system-services)
install(FILES data/dbus/org.moravik.Pipkin1.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/dbus-1/interfaces)
# Where the system's manager looks for units, below the prefix: the
# package moves it to /lib/systemd/system on Debian 12 (debian/rules).
set(PIPKIN_SYSTEMD_UNIT_DIR lib/systemd/system CACHE STRING
    "Where the service's systemd unit is installed")
install(FILES ${CMAKE_BINARY_DIR}/pipkind.service
        DESTINATION ${PIPKIN_SYSTEMD_UNIT_DIR})

# The display managers' session "Pipkin for children": cage running the
# launcher beside the program.
install(PROGRAMS ${PIPKIN_APP_DIR}/pipkin-session DESTINATION ${PIPKIN_INSTALL_DIR})
set(PIPKIN_SESSION_LAUNCHER
    ${CMAKE_INSTALL_PREFIX}/${PIPKIN_INSTALL_DIR}/pipkin-session)
configure_file(desktop/session/pipkin.desktop.in
  ${CMAKE_BINARY_DIR}/wayland-sessions/pipkin.desktop @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/wayland-sessions/pipkin.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/wayland-sessions)
