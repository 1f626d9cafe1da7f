# The Windows Qt of a cross build: a folder that holds it (bin/Qt5Core.dll, lib/cmake), or a
# .tar.xz of such a folder, unpacked once into the build folder. By default the Qt 5 kit that
# CI keeps beside the checkout. Its folder joins the root path of the toolchain file, so that
# find_package finds its CMake files and only them.
set(LAB_WINDOWS_QT "${PROJECT_SOURCE_DIR}/../shared/qt5-mingw/qt5-mingw.tar.xz"
    CACHE PATH "Windows Qt: its folder, or a .tar.xz holding it")
get_filename_component(lab_windows_qt "${LAB_WINDOWS_QT}" ABSOLUTE)
if(NOT EXISTS "${lab_windows_qt}")
    message(FATAL_ERROR "No Windows Qt at ${lab_windows_qt} (set LAB_WINDOWS_QT to its folder "
                        "or its .tar.xz)")
endif()
if(NOT IS_DIRECTORY "${lab_windows_qt}")
    set(unpacked "${CMAKE_BINARY_DIR}/windows-qt")
    # Unpacked again only when another archive is named.
    if(NOT EXISTS "${unpacked}/archive" OR "${unpacked}/archive" IS_NEWER_THAN "${lab_windows_qt}"
       OR NOT lab_windows_qt STREQUAL LAB_WINDOWS_QT_UNPACKED)
        message(STATUS "Unpacking the Windows Qt ${lab_windows_qt}")
        file(REMOVE_RECURSE "${unpacked}")
        file(MAKE_DIRECTORY "${unpacked}")
        execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf "${lab_windows_qt}"
                        WORKING_DIRECTORY "${unpacked}" RESULT_VARIABLE failed)
        if(failed)
            message(FATAL_ERROR "Cannot unpack ${lab_windows_qt}")
        endif()
        file(TOUCH "${unpacked}/archive")
        set(LAB_WINDOWS_QT_UNPACKED "${lab_windows_qt}" CACHE INTERNAL "")
    endif()
    file(GLOB lab_windows_qt LIST_DIRECTORIES true "${unpacked}/*")
    list(FILTER lab_windows_qt EXCLUDE REGEX "/archive$")
endif()
list(LENGTH lab_windows_qt count)
if(NOT count EQUAL 1 OR NOT EXISTS "${lab_windows_qt}/bin/Qt${LAB_QT_MAJOR}Core.dll")
    message(FATAL_ERROR "${LAB_WINDOWS_QT} holds no Windows Qt ${LAB_QT_MAJOR} "
                        "(bin/Qt${LAB_QT_MAJOR}Core.dll)")
endif()
set(LAB_WINDOWS_QT_DIR "${lab_windows_qt}" CACHE INTERNAL "The folder of the Windows Qt")
list(APPEND CMAKE_FIND_ROOT_PATH "${LAB_WINDOWS_QT_DIR}")

# ctest runs the test programs under Wine, in the prefix that the caller sets up
# (scripts/test-windows.sh).
set(CMAKE_CROSSCOMPILING_EMULATOR "${PROJECT_SOURCE_DIR}/tests/wine-qtest.sh")
