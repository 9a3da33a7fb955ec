# Manual page, bash completion and the Debian package.
#
# The top-level rules install the program and its definition files into
# <prefix>/lib/yomel/ and the symlink <prefix>/bin/yomel; this file adds the manual
# page and the completion, and sets up CPack so that `cpack -G DEB` in the build
# directory builds a package that installs into /usr.

if(WIN32)
  return()
endif()

# Manual page: compressed as Debian expects when gzip is at hand (man reads both).
set(YOMEL_MANUAL ${PROJECT_SOURCE_DIR}/docs/yomel.1)
find_program(YOMEL_GZIP gzip)
if(YOMEL_GZIP)
  set(YOMEL_MANUAL_GZ ${PROJECT_BINARY_DIR}/man/yomel.1.gz)
  add_custom_command(OUTPUT ${YOMEL_MANUAL_GZ}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
    COMMAND ${CMAKE_COMMAND} -E copy ${YOMEL_MANUAL} ${PROJECT_BINARY_DIR}/man/yomel.1
    COMMAND ${YOMEL_GZIP} -9nf ${PROJECT_BINARY_DIR}/man/yomel.1
    DEPENDS ${YOMEL_MANUAL}
    COMMENT "Compressing the manual page"
    VERBATIM)
  add_custom_target(yomel_manual ALL DEPENDS ${YOMEL_MANUAL_GZ})
  install(FILES ${YOMEL_MANUAL_GZ} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
else()
  install(FILES ${YOMEL_MANUAL} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

install(FILES ${PROJECT_SOURCE_DIR}/completion/yomel.bash
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/bash-completion/completions
  RENAME yomel)

# The licence and the changelog, in /usr/share/doc/yomel/ as Debian keeps them: the
# copyright file in the machine-readable format, its licence text taken from LICENSE.
set(YOMEL_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${YOMEL_LICENSE})
file(READ ${YOMEL_LICENSE} YOMEL_LICENSE_TEXT)
string(FIND "${YOMEL_LICENSE_TEXT}" "Permission is hereby" YOMEL_LICENSE_START)
string(SUBSTRING "${YOMEL_LICENSE_TEXT}" ${YOMEL_LICENSE_START} -1 YOMEL_LICENSE_TEXT)
string(STRIP "${YOMEL_LICENSE_TEXT}" YOMEL_LICENSE_TEXT)
# Each line is indented by one blank, and an empty line is written as " .".
string(REPLACE "\n\n" "\n.\n" YOMEL_LICENSE_TEXT "${YOMEL_LICENSE_TEXT}")
string(REPLACE "\n" "\n " YOMEL_LICENSE_TEXT "${YOMEL_LICENSE_TEXT}")
file(WRITE ${PROJECT_BINARY_DIR}/doc/copyright
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: yomel

Files: *
Copyright: 2026 the yomel developers
License: Expat
 ${YOMEL_LICENSE_TEXT}
")
install(FILES ${PROJECT_BINARY_DIR}/doc/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
# Who answers for the package: its Maintainer field and the changelog's signature.
set(YOMEL_MAINTAINER "yomel maintainers <maintainers@users.noreply.c-seed-1e5eb7c5.example>"
  CACHE STRING "The Debian package's maintainer, as 'Name <address>'")
if(YOMEL_GZIP)
  set(YOMEL_CHANGELOG ${PROJECT_BINARY_DIR}/doc/changelog.Debian)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/changelog.in ${YOMEL_CHANGELOG} @ONLY)
  add_custom_command(OUTPUT ${YOMEL_CHANGELOG}.gz
    COMMAND ${YOMEL_GZIP} -9nkf ${YOMEL_CHANGELOG}
    DEPENDS ${YOMEL_CHANGELOG}
    COMMENT "Compressing the Debian changelog"
    VERBATIM)
  add_custom_target(yomel_changelog ALL DEPENDS ${YOMEL_CHANGELOG}.gz)
  install(FILES ${YOMEL_CHANGELOG}.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()

# Debian package.
set(CPACK_PACKAGE_NAME yomel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
# A Debian revision: the package is built from the sources as they are released, and
# its changelog is changelog.Debian.gz.
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_PACKAGE_CONTACT "${YOMEL_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "convert Japanese text between Shift_JIS, EUC-JP, ISO-2022-JP, UTF-8 and UTF-16")
# CPack takes the summary as the first line and indents the lines of the body.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "yomel is a command-line filter that converts Japanese text between the
Shift_JIS, EUC-JP and ISO-2022-JP families, UTF-8, UTF-16BE and UTF-16LE,
through plain-text definition files, one per mapping variant. It can detect
the input encoding, take it from an XML declaration, or convert mail messages
with their encoded header words.")
set(CPACK_DEBIAN_PACKAGE_SECTION text)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
find_program(YOMEL_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(YOMEL_LINK_STATIC_FLAGS STREQUAL "-static")
  # A static program needs no shared library at all; lintian is told that it is meant.
  file(WRITE ${PROJECT_BINARY_DIR}/doc/lintian-overrides
    "yomel: statically-linked-binary [usr/lib/yomel/yomel]\n")
  install(FILES ${PROJECT_BINARY_DIR}/doc/lintian-overrides
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides RENAME yomel)
elseif(YOMEL_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6, libgcc-s1")
endif()
# The package holds the program alone: the library's files (components library and
# development, cmake/library.cmake) are not part of it.
set(CPACK_INSTALL_CMAKE_PROJECTS "${PROJECT_BINARY_DIR};${PROJECT_NAME};Unspecified;/")
include(CPack)
