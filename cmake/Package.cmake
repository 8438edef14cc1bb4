# The Debian package of the installed tree (`cpack --config <build>/CPackConfig.cmake`, or
# `cmake --build <build> --target package`): vqforecourt_<version>_<arch>.deb, laid out under
# /opt/vqforecourt (bin/, lib/, share/), since the libraries are the project's own and
# unversioned and have no place among the system's. Its dependencies come from dpkg-shlibdeps
# when that works on this machine; otherwise they are listed by hand.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vqforecourt)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "VQ Forecourt")
set(CPACK_PACKAGE_CONTACT "VQ Forecourt developers <vqforecourt@example.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Forecourt controller software: VQExtract, the device service and the board's stand-ins")
set(CPACK_PACKAGING_INSTALL_PREFIX /opt/vqforecourt)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_STRIP_FILES OFF)

# dpkg-shlibdeps must find our own libraries in the package itself: they are "private".
find_program(VQ_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(VQ_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR}/lib)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6, libgcc-s1, libzip4, libsodium23")
endif()

include(CPack)
