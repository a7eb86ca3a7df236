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
  set(D88_CHANGELOG_GZ ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz)
  add_custom_command(OUTPUT ${D88_CHANGELOG_GZ}
    COMMAND gzip -9n -c ${CMAKE_CURRENT_SOURCE_DIR}/packaging/debian/changelog > ${D88_CHANGELOG_GZ}
    DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/packaging/debian/changelog)
  add_custom_target(compressed-docs ALL DEPENDS ${D88_CHANGELOG_GZ})

  # The manual names the README's and the completion's places as the
  # package puts them (/usr/share/...); installed under another prefix, it
  # names that prefix's. The page is made when it is installed, since the
  # prefix may be given only then (cmake --install --prefix, or cpack's /usr
  # under a build configured for /usr/local).
  install(CODE "
    set(page_paths \"/usr/share/doc/d88extract\" \"${CMAKE_INSTALL_DOCDIR}\"
        \"/usr/share/bash-completion/completions/d88extract\"
        \"${CMAKE_INSTALL_DATADIR}/bash-completion/completions/d88extract\")
    file(READ \"${CMAKE_CURRENT_SOURCE_DIR}/doc/d88extract.1\" page)
    foreach(pair 0 2)
      math(EXPR next \"\${pair} + 1\")
      list(GET page_paths \${pair} packaged)
      list(GET page_paths \${next} installed)
      if(NOT IS_ABSOLUTE \"\${installed}\")
        set(installed \"\${CMAKE_INSTALL_PREFIX}/\${installed}\")
      endif()
      string(FIND \"\${page}\" \"\${packaged}\" at)
      if(at EQUAL -1)
        message(FATAL_ERROR \"doc/d88extract.1 no longer names \${packaged}\")
      endif()
      string(REPLACE \"\${packaged}\" \"\${installed}\" page \"\${page}\")
    endforeach()
    set(made \"${CMAKE_CURRENT_BINARY_DIR}/installed-page\")
    file(MAKE_DIRECTORY \"\${made}\")
    file(WRITE \"\${made}/d88extract.1\" \"\${page}\")
    execute_process(COMMAND gzip -9n -f \"\${made}/d88extract.1\" RESULT_VARIABLE zipped)
    if(NOT zipped EQUAL 0)
      message(FATAL_ERROR \"gzip failed on the manual page\")
    endif()
    file(INSTALL \"\${made}/d88extract.1.gz\"
         DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_MANDIR}/man1\")
  ")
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
if(D88_ARCHIVE_READER STREQUAL "libarchive")
  string(APPEND CPACK_PACKAGE_DESCRIPTION "\n"
    "It also extracts every image inside a zip, lzh, 7z, rar or tar archive,\n"
    "each into a folder named after the archive and the image's path in it.")
endif()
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
if(D88_ARCHIVE_READER STREQUAL "libarchive")
  # libarchive is loaded when the first archive is met, not linked, so
  # dpkg-shlibdeps cannot see it: the package names it. 3.4.0 brought the
  # newest call the program takes (the RAR 5 reader); Debian 13 renamed the
  # package for its 64-bit time_t.
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libarchive13 (>= 3.4.0) | libarchive13t64 (>= 3.4.0)")
endif()
include(CPack)
