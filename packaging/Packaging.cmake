# The desktop files beside the program, and the Debian package: `cpack -G DEB` in a build
# directory. Included from the top-level CMakeLists.txt after its install() rules.

set(GLOWMASTERIAN_APPSTREAM_ID "io.github.glowmasterian.glowmasterian")
set(GLOWMASTERIAN_MAINTAINER "The GLOWMASTERIAN developers <glowmasterian@example.org>" CACHE STRING
    "Maintainer field of the Debian package")

install(FILES "${CMAKE_CURRENT_LIST_DIR}/glowmasterian.svg"
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES "${CMAKE_CURRENT_LIST_DIR}/glowmasterian.png"
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/128x128/apps)
install(FILES "${CMAKE_CURRENT_LIST_DIR}/${GLOWMASTERIAN_APPSTREAM_ID}.metainfo.xml"
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES README.md "${CMAKE_CURRENT_LIST_DIR}/copyright" DESTINATION ${CMAKE_INSTALL_DOCDIR})
# Made by tests/e2e/screenshot_test.sh beside the binary; a package built without it says so.
install(FILES "$<TARGET_FILE_DIR:glowmasterian>/screenshot.png"
        DESTINATION ${CMAKE_INSTALL_DATADIR}/glowmasterian OPTIONAL)

# The service for a PC without a screen, its options, its user.
install(FILES "${CMAKE_CURRENT_LIST_DIR}/glowmasterian.service" DESTINATION lib/systemd/system)
install(FILES "${CMAKE_CURRENT_LIST_DIR}/glowmasterian.default" DESTINATION /etc/default RENAME glowmasterian)
install(FILES "${CMAKE_CURRENT_LIST_DIR}/glowmasterian.sysusers" DESTINATION lib/sysusers.d
        RENAME glowmasterian.conf)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME glowmasterian)
set(CPACK_PACKAGE_VENDOR "The GLOWMASTERIAN developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "keyboard-worked controller for eight lamp channels")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
"GLOWMASTERIAN switches eight lamp channels from one PC, worked from the
keyboard alone. The lamps hang on the PC parallel port (through ppdev or
direct port I/O), one channel on each bit of its data register, or on a DMX
interface through a running olad.

A front panel of 640 x 350 pixels in 16 colours shows every key, legend and
lamp. Channels can be latched or selected for a running light, six chase
programs and eight flash keys light the lamps, and the port's status register,
the beat of music or a MIDI clock can pace the steps. A MIDI pad controller
works it beside the keyboard, its pads lit with what they switch. The panel
can also be served to web browsers (a tablet, a phone, a PC without a screen),
guarded by a password where it is open to the network. The lamps are always
off when the program ends.")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${GLOWMASTERIAN_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# olad drives the DMX interfaces; the program never starts it. mkpasswd (whois) makes the
# remote panel's password file.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "ola, whois")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA "${CMAKE_CURRENT_LIST_DIR}/deb/postinst;${CMAKE_CURRENT_LIST_DIR}/deb/postrm;${CMAKE_CURRENT_LIST_DIR}/deb/conffiles")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
# Strips the binary and compresses the manual page and the changelog in the package's staging
# tree only, so that `cmake --install` still puts the plain manual page in place.
set(CPACK_PRE_BUILD_SCRIPTS "${CMAKE_CURRENT_LIST_DIR}/stage-deb.cmake")
set(CPACK_GLOWMASTERIAN_STRIP "${CMAKE_STRIP}")
set(CPACK_GLOWMASTERIAN_GZIP "${GZIP_PROGRAM}")
set(CPACK_GLOWMASTERIAN_CHANGELOG "${CMAKE_CURRENT_LIST_DIR}/changelog")
set(CPACK_GLOWMASTERIAN_MANDIR "${CMAKE_INSTALL_MANDIR}")
set(CPACK_GLOWMASTERIAN_DOCDIR "${CMAKE_INSTALL_DOCDIR}")
set(CPACK_GLOWMASTERIAN_DATADIR "${CMAKE_INSTALL_DATADIR}")
include(CPack)
