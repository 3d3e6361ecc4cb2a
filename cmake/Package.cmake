# The Debian package: `cpack -G DEB` in the build folder writes tivra_<version>_amd64.deb there. It holds
# what `cmake --install` puts in place (the program, its modules in lib/tivra, the desktop entry and the
# icon); its dependencies are the Debian packages of the shared libraries that these link, found by
# dpkg-shlibdeps, and the packages whose files the app only opens at run time.
set(CPACK_PACKAGE_NAME tivra)
set(CPACK_PACKAGE_VENDOR "Tivra")
set(CPACK_PACKAGE_CONTACT "Tivra <tivra@example.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Instant messenger for the KVIM and UVO networks")
set(CPACK_PACKAGE_DESCRIPTION
    "Tivra is an instant-messaging client for the Linux desktop. It speaks two networks, KVIM and UVO, and\n\
shows both in one contact list, with chats, files, locations and calls.")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://tivra.invalid/")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGE_INSTALL_DIRECTORY tivra)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT) # tivra_<version>_<architecture>.deb
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Opened at run time, never linked: the typeface and the emoticons' font, Qt's own Russian texts (file
# dialogs, standard buttons), and the session bus that notifications and the keyring go through.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-inter, fonts-noto-color-emoji, qt6-translations-l10n, dbus")
# The desktop menu and the icon caches learn of the entry through Debian's triggers on these folders.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils")

include(CPack)
