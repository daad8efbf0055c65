# The program's Debian package, built with `cpack -G DEB` in the build
# folder: the program, its resources, the desktop entry and icon, and an
# autostart entry that stays off until the user switches it on. The update
# service hands out exactly this package.
include(GNUInstallDirs)
# Packaging follows a build: installing does not build everything again first.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY TRUE)

install(TARGETS talvenor RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# resourceFolder() looks for them beside the program, in share/talvenor/resources.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/resources/ DESTINATION ${CMAKE_INSTALL_DATADIR}/talvenor/resources
        PATTERN "source" EXCLUDE)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/com.talvenor.app.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/com.talvenor.app.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/autostart/com.talvenor.app.desktop
        DESTINATION /etc/xdg/autostart)

set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "talvenor")
set(CPACK_PACKAGE_VENDOR "Talvenor")
set(CPACK_PACKAGE_CONTACT "Talvenor <support@talvenor.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Private dictation for the Linux desktop")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE "${TALVENOR_BUILD_NUMBER}")
set(CPACK_DEBIAN_PACKAGE_SECTION "utils")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE "zstd")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://talvenor.com/")
include(CPack)
