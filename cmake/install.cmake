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
