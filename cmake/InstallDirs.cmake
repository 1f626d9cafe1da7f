# Where an install puts each part, relative to the prefix (GNUInstallDirs), so that the
# installed tree, the .tar.gz and the .deb can be moved to any prefix.
#
# Libraries go to the multiarch folder (lib/x86_64-linux-gnu) wherever the compiler names one.
# GNUInstallDirs picks it only for the prefix /usr, which the .deb packages get only after
# configuring: the layout is fixed here, the same for every prefix. A folder given on the
# command line stays; the plain lib that GNUInstallDirs chose in an older build folder does not.
if(UNIX AND NOT APPLE AND CMAKE_LIBRARY_ARCHITECTURE)
    get_property(libdir_help CACHE CMAKE_INSTALL_LIBDIR PROPERTY HELPSTRING)
    if(NOT DEFINED CMAKE_INSTALL_LIBDIR OR libdir_help STREQUAL "Object code libraries (lib)")
        set(CMAKE_INSTALL_LIBDIR "lib/${CMAKE_LIBRARY_ARCHITECTURE}"
            CACHE PATH "Object code libraries (lib/<multiarch>)" FORCE)
    endif()
endif()
include(GNUInstallDirs)

# Core lies in a folder of its own: a library named as generally as libCore.so.2 never meets
# another program's library of that name in the system's folder, and the loader never finds it
# by chance. Programs and applications find it by their run path (RUNPATH): the installed
# programs relative to their own folder ($ORIGIN), applications where the CMake package or
# labcore.pc says it lies.
set(LABCORE_INSTALL_LIBDIR ${CMAKE_INSTALL_LIBDIR}/labcore)
set(LABCORE_INSTALL_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/labcore)
set(LABCORE_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/LabCore)
set(LABCORE_INSTALL_PKGCONFIGDIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
set(LABCORE_INSTALL_TRANSLATIONSDIR ${CMAKE_INSTALL_DATADIR}/labcore/translations)
if(WIN32)
    # Windows programs keep what they load beside them: the translations go with the .exe.
    set(LABCORE_INSTALL_TRANSLATIONSDIR ${CMAKE_INSTALL_BINDIR})
endif()

# The packages carry the Qt major version in their names, as a Qt 5 and a Qt 6 build install
# the same files; each has its copyright and changelog in a documentation folder of that name.
set(LABCORE_PACKAGE_NAME labcore-qt${LAB_QT_MAJOR})
set(LABCORE_PACKAGE_MAINTAINER "LabCore developers <labcore@labcore.invalid>"
    CACHE STRING "Maintainer of the packages, Name <address>")

# The path from a folder of the install to another, both given relative to the prefix: the
# installed dbupdate finds the translations this way, labcurve the library, and labcore.pc its
# prefix.
function(labcore_relative_install_path variable from to)
    foreach(dir from to)
        if(IS_ABSOLUTE "${${dir}}")
            message(FATAL_ERROR "The install folder '${${dir}}' must be relative to the prefix")
        endif()
    endforeach()
    file(RELATIVE_PATH path "/prefix/${from}" "/prefix/${to}")
    string(REGEX REPLACE "/$" "" path "${path}")
    if(path STREQUAL "")
        set(path .)
    endif()
    set(${variable} "${path}" PARENT_SCOPE)
endfunction()

labcore_relative_install_path(LABCORE_TRANSLATIONS_FROM_BINDIR
                              "${CMAKE_INSTALL_BINDIR}" "${LABCORE_INSTALL_TRANSLATIONSDIR}")
labcore_relative_install_path(LABCORE_LIBDIR_FROM_BINDIR
                              "${CMAKE_INSTALL_BINDIR}" "${LABCORE_INSTALL_LIBDIR}")
