# Read by cpack for each generator (CPACK_PROJECT_CONFIG_FILE). What the Debian packages
# need is checked here, when they are built, rather than when cmake ran: a tool
# installed since then counts, and a missing one fails the build instead of leaving
# the packages without dependencies.
if(CPACK_GENERATOR STREQUAL "DEB")
  find_program(YOMEL_DPKG_SHLIBDEPS dpkg-shlibdeps)
  if(NOT YOMEL_DPKG_SHLIBDEPS)
    message(FATAL_ERROR "cpack -G DEB needs dpkg-shlibdeps for the packages' dependencies "
                        "(apt-get install dpkg-dev)")
  endif()
  # The library finds its definition files under the prefix it was built for.
  list(FIND CPACK_YOMEL_COMPONENTS library YOMEL_LIBRARY_PACKAGED)
  if(YOMEL_LIBRARY_PACKAGED GREATER -1 AND NOT CPACK_YOMEL_INSTALL_PREFIX STREQUAL CPACK_PACKAGING_INSTALL_PREFIX)
    message(FATAL_ERROR "the Debian packages install into ${CPACK_PACKAGING_INSTALL_PREFIX}, "
                        "but the library was built to find its definition files under "
                        "${CPACK_YOMEL_INSTALL_PREFIX}: configure with "
                        "-DCMAKE_INSTALL_PREFIX=${CPACK_PACKAGING_INSTALL_PREFIX}")
  endif()
endif()
