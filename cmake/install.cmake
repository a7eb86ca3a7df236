# Install rules and packages: `cmake --install build --prefix DIR`, a Debian
# package from a native build (`cpack -G DEB`), and a .zip from the Windows
# build (`cpack -G ZIP`).
include(GNUInstallDirs)

# The browser's page, where scripts/web-build.sh has built it: packages
# carry it beside the program (OPTIONAL: a build without it installs the
# rest).
set(D88_WEB_PAGE ${CMAKE_CURRENT_SOURCE_DIR}/build-web/d88extract.html)

if(WIN32)
  # A .zip is unpacked anywhere: the program and its two documents side by
  # side.
  install(TARGETS d88extract RUNTIME DESTINATION .)
  install(FILES README.md LICENSE DESTINATION .)
  install(FILES ${D88_WEB_PAGE} DESTINATION . OPTIONAL)
else()
  install(TARGETS d88extract RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

  # Manual pages and changelogs are installed compressed, as Debian's policy
  # asks; man reads them as they are. -n keeps the name and time out of the
  # archive, so the package is the same from one build to the next.
  set(D88_MANPAGE_GZ ${CMAKE_CURRENT_BINARY_DIR}/d88extract.1.gz)
  set(D88_CHANGELOG_GZ ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz)
  add_custom_command(OUTPUT ${D88_MANPAGE_GZ}
    COMMAND gzip -9n -c ${CMAKE_CURRENT_SOURCE_DIR}/doc/d88extract.1 > ${D88_MANPAGE_GZ}
    DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/doc/d88extract.1)
  add_custom_command(OUTPUT ${D88_CHANGELOG_GZ}
    COMMAND gzip -9n -c ${CMAKE_CURRENT_SOURCE_DIR}/packaging/debian/changelog > ${D88_CHANGELOG_GZ}
    DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/packaging/debian/changelog)
  add_custom_target(compressed-docs ALL DEPENDS ${D88_MANPAGE_GZ} ${D88_CHANGELOG_GZ})

  install(FILES ${D88_MANPAGE_GZ} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${D88_WEB_PAGE} DESTINATION ${CMAKE_INSTALL_DATADIR}/d88extract OPTIONAL)
  # Where bash-completion looks for a command's completion when it is first
  # typed.
  install(FILES packaging/bash-completion/d88extract
          DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
  install(FILES README.md LICENSE packaging/debian/copyright ${D88_CHANGELOG_GZ}
          DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()

set(CPACK_PACKAGE_NAME d88extract)
set(CPACK_PACKAGE_VENDOR "the d88extract authors")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
# Lines of at most 80 columns, as the package's control file wants them.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "d88extract reads a floppy-disk image in the D88 format, which may hold\n"
  "several disks, and writes the files listed in each disk's directory on\n"
  "track 1 into the current directory, together with the fixed system areas\n"
  "of the disks it recognises. It prints a report as it goes. Damaged or\n"
  "hostile images cannot make it write outside its output directory.")
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_CURRENT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME win64)
else()
  set(CPACK_GENERATOR DEB)
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "The d88extract authors <d88extract@example.org>")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
