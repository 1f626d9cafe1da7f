# The runtime that the Windows programs load, installed beside them in bin/: Qt's DLLs, the
# plugins Qt looks for in the program's folder (the platforms, the SQLite driver, the style,
# the image formats), and the MinGW runtime DLLs of the compiler (libstdc++, libgcc, winpthread),
# so that the zip runs on a machine with no Qt and no MinGW.
set(qt_dir "${Qt${LAB_QT_MAJOR}_DIR}/../../..")
get_filename_component(qt_dir "${qt_dir}" ABSOLUTE)
foreach(module Core Gui Widgets Sql Svg Script)
    install(FILES "${qt_dir}/bin/Qt${LAB_QT_MAJOR}${module}.dll"
            DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)
endforeach()
foreach(plugin platforms/qwindows platforms/qoffscreen platforms/qminimal sqldrivers/qsqlite
               styles/qwindowsvistastyle imageformats/qsvg imageformats/qjpeg imageformats/qgif
               imageformats/qico)
    get_filename_component(folder ${plugin} DIRECTORY)
    if(EXISTS "${qt_dir}/plugins/${plugin}.dll")
        install(FILES "${qt_dir}/plugins/${plugin}.dll"
                DESTINATION ${CMAKE_INSTALL_BINDIR}/${folder} COMPONENT runtime)
    endif()
endforeach()
foreach(dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
                    OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT IS_ABSOLUTE "${path}" OR NOT EXISTS "${path}")
        message(FATAL_ERROR "The compiler knows no ${dll}")
    endif()
    install(FILES "${path}" DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)
endforeach()
