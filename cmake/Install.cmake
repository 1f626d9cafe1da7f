# cmake --install: libCore.so with its headers, CMake package and labcore.pc; dbupdate and
# labcurve; the translations. Two components: "runtime" (what an analyser PC runs) and "dev" (what an
# application is built with).
include(CMakePackageConfigHelpers)

install(TARGETS Core EXPORT LabCoreTargets
        LIBRARY DESTINATION ${LABCORE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT dev
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime
        ARCHIVE DESTINATION ${LABCORE_INSTALL_LIBDIR} COMPONENT dev
        INCLUDES DESTINATION ${LABCORE_INSTALL_INCLUDEDIR})
install(TARGETS dbupdate labcurve RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)
# Installed, labcurve finds Core in its folder beside bin, wherever the tree was moved.
set_target_properties(labcurve PROPERTIES INSTALL_RPATH "\$ORIGIN/${LABCORE_LIBDIR_FROM_BINDIR}")
install(FILES ${PROJECT_BINARY_DIR}/translations/core_en.qm
              ${PROJECT_BINARY_DIR}/dbupdate/dbupdate_en.qm
        DESTINATION ${LABCORE_INSTALL_TRANSLATIONSDIR} COMPONENT runtime)

# Every header of core/ but the private ones (*_p.h).
file(GLOB public_headers CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/core/*.h)
list(FILTER public_headers EXCLUDE REGEX "_p\\.h$")
install(FILES ${public_headers} DESTINATION ${LABCORE_INSTALL_INCLUDEDIR} COMPONENT dev)

# The CMake package LabCore with the target LabCore::Core.
install(EXPORT LabCoreTargets NAMESPACE LabCore:: DESTINATION ${LABCORE_INSTALL_CMAKEDIR}
        COMPONENT dev)
# Applications need at least the Qt minor version Core was built with.
set(LABCORE_QT_VERSION "${Qt${LAB_QT_MAJOR}Core_VERSION_MAJOR}.${Qt${LAB_QT_MAJOR}Core_VERSION_MINOR}")
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/LabCoreConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/LabCoreConfig.cmake
                              INSTALL_DESTINATION ${LABCORE_INSTALL_CMAKEDIR}
                              PATH_VARS LABCORE_INSTALL_LIBDIR LABCORE_INSTALL_INCLUDEDIR
                                        LABCORE_INSTALL_TRANSLATIONSDIR)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/LabCoreConfigVersion.cmake
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/LabCoreConfig.cmake
              ${PROJECT_BINARY_DIR}/LabCoreConfigVersion.cmake
        DESTINATION ${LABCORE_INSTALL_CMAKEDIR} COMPONENT dev)

# labcore.pc for qmake (PKGCONFIG += labcore) and other build systems; its prefix is found
# from where the file lies, so the install can move.
labcore_relative_install_path(LABCORE_PC_PREFIX "${LABCORE_INSTALL_PKGCONFIGDIR}" "")
configure_file(${CMAKE_CURRENT_LIST_DIR}/labcore.pc.in ${PROJECT_BINARY_DIR}/labcore.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/labcore.pc DESTINATION ${LABCORE_INSTALL_PKGCONFIGDIR}
        COMPONENT dev)

if(WIN32)
    # The Qt and MinGW runtime that the programs load, beside them.
    include(${CMAKE_CURRENT_LIST_DIR}/InstallWindows.cmake)
    return()
endif()

# The manual pages of the programs.
install(FILES ${LABCORE_MANPAGES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT runtime)

# Each package carries its copyright and changelog in its documentation folder, the -doc
# package the API reference beside them.
set(labcore_doc_packages runtime ${LABCORE_PACKAGE_NAME} dev ${LABCORE_PACKAGE_NAME}-dev)
if(CORE_DOCS)
    list(APPEND labcore_doc_packages doc ${LABCORE_PACKAGE_NAME}-doc)
    install(DIRECTORY ${PROJECT_BINARY_DIR}/docs/html
            DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${LABCORE_PACKAGE_NAME}-doc COMPONENT doc)
endif()
while(labcore_doc_packages)
    list(POP_FRONT labcore_doc_packages component package)
    install(FILES ${PROJECT_BINARY_DIR}/docs/copyright ${PROJECT_BINARY_DIR}/docs/changelog.gz
            DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} COMPONENT ${component})
endwhile()

