# Manual page, bash completion and the Debian packages.
#
# The top-level rules install the program and its definition files into
# <prefix>/lib/yomel/ and the symlink <prefix>/bin/yomel; this file adds the manual
# page and the completion, and sets up CPack so that `cpack -G DEB` in a build
# directory configured with -DCMAKE_INSTALL_PREFIX=/usr builds three packages that
# install into /usr: yomel (component program), libyomel0 (component library) and
# libyomel-dev (component development, cmake/library.cmake).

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
  install(FILES ${YOMEL_MANUAL_GZ} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT program)
else()
  install(FILES ${YOMEL_MANUAL} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT program)
endif()

install(FILES ${PROJECT_SOURCE_DIR}/completion/yomel.bash
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/bash-completion/completions
  RENAME yomel COMPONENT program)

# The Debian packages, each with the components of the install that it holds: the
# program with its definition files, manual and completion; the shared library
# (libyomel.so.0 and its version link); everything to build against it.
set(YOMEL_PACKAGES program yomel)
if(TARGET yomel_shared)
  list(APPEND YOMEL_PACKAGES library libyomel${YOMEL_SOVERSION} development libyomel-dev)
endif()

# The licence and the changelog, in /usr/share/doc/<package>/ of each package as Debian
# keeps them: the copyright file in the machine-readable format, its licence text taken
# from LICENSE.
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
# Who answers for the package: its Maintainer field and the changelog's signature.
set(YOMEL_MAINTAINER "yomel maintainers <maintainers@users.noreply.c-seed-1e5eb7c5.example>"
  CACHE STRING "The Debian package's maintainer, as 'Name <address>'")
set(YOMEL_PACKAGE_DOCS ${PROJECT_BINARY_DIR}/doc/copyright)
if(YOMEL_GZIP)
  set(YOMEL_CHANGELOG ${PROJECT_BINARY_DIR}/doc/changelog.Debian)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/changelog.in ${YOMEL_CHANGELOG} @ONLY)
  add_custom_command(OUTPUT ${YOMEL_CHANGELOG}.gz
    COMMAND ${YOMEL_GZIP} -9nkf ${YOMEL_CHANGELOG}
    DEPENDS ${YOMEL_CHANGELOG}
    COMMENT "Compressing the Debian changelog"
    VERBATIM)
  add_custom_target(yomel_changelog ALL DEPENDS ${YOMEL_CHANGELOG}.gz)
  list(APPEND YOMEL_PACKAGE_DOCS ${YOMEL_CHANGELOG}.gz)
endif()
set(YOMEL_COMPONENTS)
set(YOMEL_PACKAGE_LIST ${YOMEL_PACKAGES})
while(YOMEL_PACKAGE_LIST)
  list(POP_FRONT YOMEL_PACKAGE_LIST component package)
  list(APPEND YOMEL_COMPONENTS ${component})
  install(FILES ${YOMEL_PACKAGE_DOCS} DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package}
          COMPONENT ${component})
  string(TOUPPER ${component} component)
  set(CPACK_DEBIAN_${component}_PACKAGE_NAME ${package})
endwhile()
if(TARGET yomel_shared)
  install(FILES ${PROJECT_SOURCE_DIR}/docs/library.md
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/libyomel-dev COMPONENT development)
endif()

# Debian packages: one per component, all from the source package yomel.
set(CPACK_PACKAGE_NAME yomel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL ${YOMEL_COMPONENTS})
set(CPACK_DEBIAN_PACKAGE_SOURCE yomel)
# The program and the shared library carry the images of the definition files, mostly
# zeros: xz, dpkg-deb's own default, packs them into a seventh of what gzip leaves.
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
# A Debian revision: the packages are built from the sources as they are released, and
# their changelog is changelog.Debian.gz.
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_PACKAGE_CONTACT "${YOMEL_MAINTAINER}")
# Each description's first line is the package's summary; CPack indents the lines of
# the body.
set(CPACK_DEBIAN_PROGRAM_DESCRIPTION
  "convert Japanese text between Shift_JIS, EUC-JP, ISO-2022-JP, UTF-8 and UTF-16
yomel is a command-line filter that converts Japanese text between the
Shift_JIS, EUC-JP and ISO-2022-JP families, UTF-8, UTF-16BE and UTF-16LE,
through plain-text definition files, one per mapping variant. It can detect
the input encoding, take it from an XML declaration, or convert mail messages
with their encoded header words.")
set(CPACK_DEBIAN_LIBRARY_DESCRIPTION
  "Japanese text conversion library (Shift_JIS, EUC-JP, ISO-2022-JP, UTF-*)
libyomel converts Japanese text between the Shift_JIS, EUC-JP and ISO-2022-JP
families, UTF-8, UTF-16BE and UTF-16LE in the calling program's memory, as the
yomel program does. Its converters take the input in pieces of any size and
report warnings as events and errors as codes.
.
This package holds the shared library. It reads the definition files of the
yomel package, in /usr/lib/yomel/.")
set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION
  "Japanese text conversion library (development files)
libyomel converts Japanese text between the Shift_JIS, EUC-JP and ISO-2022-JP
families, UTF-8, UTF-16BE and UTF-16LE in the calling program's memory, as the
yomel program does.
.
This package holds the C headers yomel.h and yomel_iconv.h, the static library,
the pkg-config file, the CMake package (find_package(yomel)) and the library's
manual.")
set(CPACK_DEBIAN_PACKAGE_SECTION text)
set(CPACK_DEBIAN_LIBRARY_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
# Dependencies are what dpkg-shlibdeps finds the binaries need, worked out when cpack
# runs (cmake/debian/cpack-checks.cmake fails the build without it).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
if(YOMEL_LINK_STATIC_FLAGS STREQUAL "-static")
  # A static program needs no shared library at all; lintian is told that it is meant.
  set(CPACK_DEBIAN_PROGRAM_PACKAGE_SHLIBDEPS OFF)
  file(WRITE ${PROJECT_BINARY_DIR}/doc/lintian-overrides
    "yomel: statically-linked-binary [usr/lib/yomel/yomel]\n")
  install(FILES ${PROJECT_BINARY_DIR}/doc/lintian-overrides
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides RENAME yomel COMPONENT program)
endif()
# libyomel0's shlibs file, so that a package built against the library depends on this
# version or a later one; libyomel-dev goes with libyomel0 of its own version.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
# ldconfig runs through dpkg's trigger (CPack also calls it from postinst and postrm).
set(CPACK_DEBIAN_LIBRARY_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/cmake/debian/triggers)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
set(CPACK_COMPONENT_DEVELOPMENT_DEPENDS library)
# The library finds its definition files where the package yomel puts them.
set(CPACK_DEBIAN_LIBRARY_PACKAGE_RECOMMENDS "yomel (= ${PROJECT_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE})")
# Checked when cpack runs: the packages install into /usr, and the library looks there.
set(CPACK_YOMEL_INSTALL_PREFIX "${CMAKE_INSTALL_PREFIX}")
set(CPACK_YOMEL_COMPONENTS ${YOMEL_COMPONENTS})
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/debian/cpack-checks.cmake)
include(CPack)
