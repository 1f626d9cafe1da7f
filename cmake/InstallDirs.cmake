# Where an install puts each part, relative to the prefix (GNUInstallDirs), so that the
# installed tree, the .tar.gz and the .deb can be moved to any prefix.
include(GNUInstallDirs)

set(LABCORE_INSTALL_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/labcore)
set(LABCORE_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/LabCore)
set(LABCORE_INSTALL_PKGCONFIGDIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
set(LABCORE_INSTALL_TRANSLATIONSDIR ${CMAKE_INSTALL_DATADIR}/labcore/translations)
if(WIN32)
    # Windows programs keep what they load beside them: the translations go with the .exe.
    set(LABCORE_INSTALL_TRANSLATIONSDIR ${CMAKE_INSTALL_BINDIR})
endif()

# The path from a folder of the install to another, both given relative to the prefix: the
# installed dbupdate finds the translations this way, and labcore.pc its prefix.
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
