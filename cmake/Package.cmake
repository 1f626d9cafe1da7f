# cpack: one .tar.gz of the whole install, and three .deb packages: the runtime (library,
# dbupdate, labcurve, translations, manual pages), -dev (headers, CMake package, labcore.pc,
# the libCore.so link), so that an analyser PC needs neither the headers nor Qt's development
# packages, and -doc (the API reference). All names carry the Qt major version: a Qt 5 and a
# Qt 6 build install the same files.
set(labcore_package ${LABCORE_PACKAGE_NAME})
set(CPACK_PACKAGE_NAME ${labcore_package})
set(CPACK_PACKAGE_VENDOR "LabCore")
set(CPACK_PACKAGE_CONTACT "${LABCORE_PACKAGE_MAINTAINER}")
if(WIN32)
    # One zip of the install: the programs with Core.dll, the translations, and the Qt and
    # MinGW runtime they load, all in bin/ (cmake/InstallWindows.cmake).
    set(CPACK_GENERATOR ZIP)
    set(CPACK_SYSTEM_NAME win64)
endif()
set(CPACK_STRIP_FILES ON)
set(CPACK_COMPONENTS_ALL runtime dev)
if(CORE_DOCS)
    list(APPEND CPACK_COMPONENTS_ALL doc)
endif()
set(CPACK_COMPONENT_DEV_DEPENDS runtime)
set(CPACK_ARCHIVE_COMPONENT_INSTALL OFF)

if(UNIX AND NOT APPLE)
    set(CPACK_GENERATOR TGZ DEB)
    set(CPACK_DEB_COMPONENT_INSTALL ON)
    set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
    set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
    # Each package's description is its own: a synopsis line, then the extended description.
    # No CPACK_PACKAGE_DESCRIPTION_SUMMARY: cpack would put it before each of them.
    set(qt "Qt ${LAB_QT_MAJOR}")

    set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME ${labcore_package})
    set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
    set(CPACK_DEBIAN_RUNTIME_DESCRIPTION "coagulation analyser core library and tools (${qt})
Core is the shared library of the desktop software of a blood-coagulation
analyser: the settings store over profile.db, data.db and qc.db, analysis
results and clot curves with their storage, and a serial-port device.
.
This package holds the library, built against ${qt}, and two console programs:
dbupdate upgrades the database files to schema version 2, and labcurve lists,
draws, exports and imports the clot curves stored in data.db.")
    # dpkg-shlibdeps works out the Qt libraries; the SQLite driver is a plugin, which it cannot
    # see. Core lies in a folder of its own that no other package links against: no shlibs
    # file, and no ldconfig, whose folders it is not in.
    set(CPACK_DEBIAN_RUNTIME_PACKAGE_SHLIBDEPS ON)
    set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
    # labcurve draws its texts with whatever font the system has; these are the ones it is
    # tested with.
    set(CPACK_DEBIAN_RUNTIME_PACKAGE_RECOMMENDS fonts-dejavu-core)

    set(CPACK_DEBIAN_DEV_PACKAGE_NAME ${labcore_package}-dev)
    set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
    set(CPACK_DEBIAN_DEV_DESCRIPTION "coagulation analyser core library - development files (${qt})
Core is the shared library of the desktop software of a blood-coagulation
analyser: the settings store, analysis results, clot curves and a serial-port
device.
.
This package holds what an application is built with: the headers, the CMake
package LabCore and labcore.pc for pkg-config and qmake.")

    set(CPACK_DEBIAN_DOC_PACKAGE_NAME ${labcore_package}-doc)
    set(CPACK_DEBIAN_DOC_PACKAGE_SECTION doc)
    set(CPACK_DEBIAN_DOC_PACKAGE_ARCHITECTURE all)
    set(CPACK_DEBIAN_DOC_DESCRIPTION "coagulation analyser core library - API reference (${qt})
Core is the shared library of the desktop software of a blood-coagulation
analyser: the settings store, analysis results, clot curves and a serial-port
device.
.
This package holds the reference of its classes and functions for application
developers, in HTML, made with Doxygen.")

    # The other Qt's packages install the same files.
    if(LAB_QT_MAJOR EQUAL 5)
        set(CPACK_DEBIAN_RUNTIME_PACKAGE_DEPENDS libqt5sql5-sqlite)
        set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS qtbase5-dev)
        set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONFLICTS labcore-qt6)
        set(CPACK_DEBIAN_DEV_PACKAGE_CONFLICTS labcore-qt6-dev)
        set(CPACK_DEBIAN_DOC_PACKAGE_CONFLICTS labcore-qt6-doc)
    else()
        set(CPACK_DEBIAN_RUNTIME_PACKAGE_DEPENDS libqt6sql6-sqlite)
        set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS qt6-base-dev)
        set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONFLICTS labcore-qt5)
        set(CPACK_DEBIAN_DEV_PACKAGE_CONFLICTS labcore-qt5-dev)
        set(CPACK_DEBIAN_DOC_PACKAGE_CONFLICTS labcore-qt5-doc)
    endif()
endif()

include(CPack)
