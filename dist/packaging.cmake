# Debian packages with CPack (cpack -G DEB in the build tree; scripts/package
# builds them from a tree configured for /usr):
#   velmo            the programs, the desktop entry, icons, metainfo, man pages,
#                    translations and bash completion
#   libzudared0      the camera library, for other programs
#   libzudared-dev   its C header, the .so link and zudared.pc
# Each package's Depends come from its binaries' shared libraries
# (dpkg-shlibdeps).
set(VELMO_PACKAGE_MAINTAINER "velmo developers <velmo@example.org>" CACHE STRING
  "The Maintainer of the Debian packages: a name and an address that reaches them")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME velmo)
set(CPACK_PACKAGE_VENDOR "velmo")
set(CPACK_PACKAGE_CONTACT "${VELMO_PACKAGE_MAINTAINER}")
# Each package's description, its first line the synopsis, is its component's
# (CPACK_PACKAGE_DESCRIPTION_SUMMARY would take the synopsis's place in all three).
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL velmo libzudared dev)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)

set(CPACK_DEBIAN_VELMO_PACKAGE_NAME velmo)
set(CPACK_DEBIAN_VELMO_PACKAGE_SECTION video)
set(CPACK_DEBIAN_VELMO_DESCRIPTION "viewer and controller for the Vantel Wi-Fi camera
velmo shows the live picture of the Vantel Wi-Fi camera (Motion JPEG over UDP
and TCP), saves photos, records AVI files and changes the camera's settings.
velmo-cli does the same from the command line, for scripts; velmo-camsim is a
simulated camera on a loopback address.")

# The library: its shlibs file (the only package with a shared library), and
# the ldconfig trigger (CPack also adds postinst and postrm scripts that call
# ldconfig).
set(CPACK_DEBIAN_LIBZUDARED_PACKAGE_NAME libzudared0)
set(CPACK_DEBIAN_LIBZUDARED_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_DEBIAN_LIBZUDARED_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_LIST_DIR}/debian/triggers)
set(CPACK_DEBIAN_LIBZUDARED_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_LIBZUDARED_DESCRIPTION "Vantel Wi-Fi camera library
libzudared receives the Vantel camera's live pictures, records them into AVI
files and changes the camera's settings, through a flat C API.")

set(CPACK_DEBIAN_DEV_PACKAGE_NAME libzudared-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_COMPONENT_DEV_DEPENDS libzudared)
set(CPACK_DEBIAN_DEV_DESCRIPTION "Vantel Wi-Fi camera library (development files)
The C header, the link and the pkg-config file (zudared.pc) for programs
built against libzudared.")

include(CPack)
