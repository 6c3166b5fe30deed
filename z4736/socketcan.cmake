# Sources of the SocketCAN slots, added to the driver library's sources.
set(Z4736_SOCKETCAN_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/src/socketcan_backend.cpp
    ${CMAKE_CURRENT_LIST_DIR}/src/socketcan_bcm.cpp
    ${CMAKE_CURRENT_LIST_DIR}/src/socketcan_link.cpp
    ${CMAKE_CURRENT_LIST_DIR}/src/socketcan_netlink.cpp
    ${CMAKE_CURRENT_LIST_DIR}/src/socketcan_settings.cpp
)
