# The desktop package: what a person's desktop needs beside the executable
# and its window module (launcher entry, icons, AppStream metadata, man
# page), what `make install` puts in place, and the .deb that CPack builds.
# Included by the top-level CMakeLists.txt after the targets exist.

set(PKG_DIR ${CMAKE_SOURCE_DIR}/packaging)
set(PKG_OUT ${CMAKE_BINARY_DIR}/packaging)
set(APP_ID dev.scrivlet.Scrivlet)
file(MAKE_DIRECTORY ${PKG_OUT})

# Dates of the release files; SOURCE_DATE_EPOCH fixes them for a
# reproducible package.
string(TIMESTAMP SCRIVLET_RELEASE_DATE "%Y-%m-%d" UTC)
string(TIMESTAMP SCRIVLET_RELEASE_RFC2822 "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file(${PKG_DIR}/${APP_ID}.metainfo.xml.in ${PKG_OUT}/${APP_ID}.metainfo.xml @ONLY)
configure_file(${PKG_DIR}/scrivlet.1.in ${PKG_OUT}/scrivlet.1 @ONLY)
configure_file(${PKG_DIR}/changelog.in ${PKG_OUT}/changelog @ONLY)

# The icon is the logo's tile as the page draws it, in every size the
# hicolor theme commonly holds.
set(ICON_SIZES 16 24 32 48 64 128 256 512)
find_program(RSVG_CONVERT rsvg-convert REQUIRED)
find_program(NODE node REQUIRED)
find_program(GZIP gzip REQUIRED)
set(ICON_SVG ${PKG_OUT}/icons/scalable/${APP_ID}.svg)
set(ICON_PNGS "")
foreach(size ${ICON_SIZES})
  list(APPEND ICON_PNGS ${PKG_OUT}/icons/${size}x${size}/${APP_ID}.png)
endforeach()
add_custom_command(
  OUTPUT ${ICON_SVG}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PKG_OUT}/icons/scalable
  COMMAND ${NODE} ${PKG_DIR}/app-icon.mjs ${ICON_SVG}
  DEPENDS ${PKG_DIR}/app-icon.mjs ${UI_DIR}/src/shell/AppLogo.tsx
  COMMENT "Drawing the application icon")
foreach(size ${ICON_SIZES})
  add_custom_command(
    OUTPUT ${PKG_OUT}/icons/${size}x${size}/${APP_ID}.png
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PKG_OUT}/icons/${size}x${size}
    COMMAND ${RSVG_CONVERT} -w ${size} -h ${size} -o ${PKG_OUT}/icons/${size}x${size}/${APP_ID}.png
            ${ICON_SVG}
    DEPENDS ${ICON_SVG})
endforeach()
# Debian keeps man pages and changelogs compressed, without a time stamp.
foreach(doc scrivlet.1 changelog)
  add_custom_command(
    OUTPUT ${PKG_OUT}/${doc}.gz
    COMMAND ${GZIP} -9nkf ${PKG_OUT}/${doc}
    DEPENDS ${PKG_OUT}/${doc})
endforeach()
add_custom_target(desktop_files ALL
  DEPENDS ${ICON_SVG} ${ICON_PNGS} ${PKG_OUT}/scrivlet.1.gz ${PKG_OUT}/changelog.gz)

install(FILES ${PKG_DIR}/${APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PKG_OUT}/${APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${ICON_SVG} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
foreach(size ${ICON_SIZES})
  install(FILES ${PKG_OUT}/icons/${size}x${size}/${APP_ID}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
install(FILES ${PKG_OUT}/scrivlet.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PKG_DIR}/copyright DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/scrivlet)
# The package is built here, from its own sources (a native package), so its
# changelog has the plain name.
install(FILES ${PKG_OUT}/changelog.gz DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/scrivlet)

# ---- the .deb ----
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME scrivlet)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Scrivlet developers")
set(CPACK_PACKAGE_CONTACT "The Scrivlet developers <dev@scrivlet.dev>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "read, edit and navigate the Markdown docs of project folders")
set(CPACK_PACKAGE_DESCRIPTION
    "Scrivlet is a desktop application for the Markdown documentation inside
software project folders, while other programs rewrite those files. It
renders GitHub-flavoured Markdown with diagrams, code and links into the
project's source files, edits and saves documents without losing unsaved
edits, and picks up changes on disk as they happen.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION text)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://scrivlet.dev/)
# Dependencies come from the libraries the binaries link, not a list kept by hand.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The self-updater installs a new release through the privilege prompt; the
# app runs without it, only updates do not.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS pkexec)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_OUTPUT_FILE_PREFIX ${CMAKE_BINARY_DIR})
include(CPack)

# The package built and checked by the Debian tools, unpacked and run, and
# `make install`/`make uninstall` with a prefix (under a minute).
add_test(NAME package COMMAND ${PKG_DIR}/check-package.sh ${CMAKE_BINARY_DIR} ${PROJECT_VERSION})
set_tests_properties(package PROPERTIES LABELS package TIMEOUT 600)
