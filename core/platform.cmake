# The files of Core that call the system: the serial port's platform layer and sleep's pause,
# plain C++ behind serialport_p.h and sleep_p.h, one set per system. Included by
# core/CMakeLists.txt and tests/serialport/CMakeLists.txt, which build them into Core and,
# without Qt, into the serial port's contract test.
set(CORE_PLATFORM_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/serialport_p.h
    ${CMAKE_CURRENT_LIST_DIR}/serialcontrol_p.h
    ${CMAKE_CURRENT_LIST_DIR}/sleep_p.h)
set(CORE_PLATFORM_LIBRARIES)
if(WIN32)
    list(APPEND CORE_PLATFORM_SOURCES
         ${CMAKE_CURRENT_LIST_DIR}/serialport_win_p.h
         ${CMAKE_CURRENT_LIST_DIR}/serial_win.cpp
         ${CMAKE_CURRENT_LIST_DIR}/serialportinfo_win.cpp
         ${CMAKE_CURRENT_LIST_DIR}/sleep_win.cpp)
    # The registry, where the port list lies.
    list(APPEND CORE_PLATFORM_LIBRARIES advapi32)
else()
    list(APPEND CORE_PLATFORM_SOURCES
         ${CMAKE_CURRENT_LIST_DIR}/serialport_unix_p.h
         ${CMAKE_CURRENT_LIST_DIR}/serial_unix.cpp
         ${CMAKE_CURRENT_LIST_DIR}/seriallock_unix_p.h
         ${CMAKE_CURRENT_LIST_DIR}/seriallock_unix.cpp
         ${CMAKE_CURRENT_LIST_DIR}/serialportinfo_unix.cpp
         ${CMAKE_CURRENT_LIST_DIR}/sleep_unix.cpp)
endif()
