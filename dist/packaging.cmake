# Debian packages with CPack (cpack -G DEB in the build tree; scripts/package
# builds them from a tree configured for /usr):
#   velmo            the programs, the desktop entry, icons, metainfo, man pages,
#                    translations and bash completion
#   libzudared0      the camera library, for other programs
#   libzudared-dev   its C header, the .so link and zudared.pc
# Each package's Depends come from its binaries' shared libraries
# (dpkg-shlibdeps).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME velmo)
set(CPACK_PACKAGE_VENDOR "velmo")
set(CPACK_PACKAGE_CONTACT "velmo developers <velmo@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "viewer and controller for the Vantel Wi-Fi camera")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL velmo libzudared dev)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)

set(CPACK_DEBIAN_VELMO_PACKAGE_NAME velmo)
set(CPACK_DEBIAN_VELMO_PACKAGE_SECTION video)
set(CPACK_COMPONENT_VELMO_DESCRIPTION
  "viewer and controller for the Vantel Wi-Fi camera\n"
  "velmo shows the live picture of the Vantel Wi-Fi camera (Motion JPEG over UDP\n"
  "and TCP), saves photos, records AVI files and changes the camera's settings.\n"
  "velmo-cli does the same from the command line, for scripts; velmo-camsim is a\n"
  "simulated camera on a loopback address.")

set(CPACK_DEBIAN_LIBZUDARED_PACKAGE_NAME libzudared0)
set(CPACK_DEBIAN_LIBZUDARED_PACKAGE_SECTION libs)
set(CPACK_COMPONENT_LIBZUDARED_DESCRIPTION
  "Vantel Wi-Fi camera library\n"
  "libzudared receives the Vantel camera's live pictures, records them into AVI\n"
  "files and changes the camera's settings, through a flat C API.")

set(CPACK_DEBIAN_DEV_PACKAGE_NAME libzudared-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_COMPONENT_DEV_DEPENDS libzudared)
set(CPACK_COMPONENT_DEV_DESCRIPTION
  "Vantel Wi-Fi camera library (development files)\n"
  "The C header, the link and the pkg-config file (zudared.pc) for programs\n"
  "built against libzudared.")

include(CPack)
