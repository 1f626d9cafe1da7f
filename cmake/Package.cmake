# cpack: one .tar.gz of the whole install, and two .deb packages: the runtime (library,
# dbupdate, translations) and -dev (headers, CMake package, labcore.pc, the libCore.so link),
# so that an analyser PC needs neither the headers nor Qt's development packages. Both names
# carry the Qt major version: a Qt 5 and a Qt 6 build install the same files.
set(labcore_package labcore-qt${LAB_QT_MAJOR})
set(CPACK_PACKAGE_NAME ${labcore_package})
set(CPACK_PACKAGE_VENDOR "LabCore")
set(CPACK_PACKAGE_CONTACT "LabCore developers <labcore@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Core library and database upgrade program of the coagulation analyser software (Qt ${LAB_QT_MAJOR})")
set(CPACK_GENERATOR TGZ DEB)
if(WIN32)
    # One zip of the install: the programs with Core.dll, the translations, and the Qt and
    # MinGW runtime they load, all in bin/ (cmake/InstallWindows.cmake).
    set(CPACK_GENERATOR ZIP)
    set(CPACK_SYSTEM_NAME win64)
endif()
set(CPACK_STRIP_FILES ON)
set(CPACK_COMPONENTS_ALL runtime dev)
set(CPACK_COMPONENT_DEV_DEPENDS runtime)
set(CPACK_ARCHIVE_COMPONENT_INSTALL OFF)
set(CPACK_DEB_COMPONENT_INSTALL ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME ${labcore_package})
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
# dpkg-shlibdeps works out the Qt libraries; the SQLite driver is a plugin, which it cannot see.
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
# labcurve draws its texts with whatever font the system has; these are the ones it is tested with.
set(CPACK_DEBIAN_RUNTIME_PACKAGE_RECOMMENDS fonts-dejavu-core)
set(CPACK_DEBIAN_DEV_PACKAGE_NAME ${labcore_package}-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
if(LAB_QT_MAJOR EQUAL 5)
    set(CPACK_DEBIAN_RUNTIME_PACKAGE_DEPENDS libqt5sql5-sqlite)
    set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS qtbase5-dev)
    set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONFLICTS labcore-qt6)
    set(CPACK_DEBIAN_DEV_PACKAGE_CONFLICTS labcore-qt6-dev)
else()
    set(CPACK_DEBIAN_RUNTIME_PACKAGE_DEPENDS libqt6sql6-sqlite)
    set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS qt6-base-dev)
    set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONFLICTS labcore-qt5)
    set(CPACK_DEBIAN_DEV_PACKAGE_CONFLICTS labcore-qt5-dev)
endif()

include(CPack)
