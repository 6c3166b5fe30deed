# Sources of the SocketCAN slots, added to the driver library's sources.
set(Z4736_SOCKETCAN_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/src/socketcan_backend.cpp
)
