/*
 * z4736.h - the CAN interface module's driver library.
 *
 * Error rule: every function returns a signed 32-bit result. 0 is success;
 * every other value is one of the Z4736_E_* codes below, and a call that
 * fails changes nothing (no handle or count is written).
 *
 * When a call has several faults, the first of these is reported:
 *   1. the slot (Z4736_E_SLOT);
 *   2. the arguments, in the order of the parameter list (a NULL pointer
 *      counts as a bad argument in its place);
 *   3. the module's state (Z4736_E_NOT_OPEN, then _NOT_RESET or
 *      _NOT_CONFIGURED);
 *   4. the handle (Z4736_E_HANDLE);
 *   5. room for one more message (Z4736_E_FULL).
 *
 * Slots are numbered 1 to 7. A module is opened by Z4736_Init, reset by
 * Z4736_HardwareReset and configured by Z4736_ConfigWithoutStruct, in that
 * order; only then do the message functions work. Z4736_Init on a module that
 * is already open is accepted and changes nothing (a repeated initiation);
 * every other function on a closed module, Z4736_RestoreZ4736 included,
 * returns Z4736_E_NOT_OPEN.
 *
 * Handles are numbered 1 to Z4736_MAX_MESSAGES per module; Add writes the
 * lowest free one, so a handle freed by Delete is returned again.
 *
 * Each slot is served by one kind of bus, chosen once, from the settings
 * (Z4736_SLOTn, below): a simulated module, or a SocketCAN interface. The
 * states, the handles, the checks, the codes and the grid are the same for
 * both; what differs, the timing and the faults a bus can have, is said
 * for each kind below.
 *
 * Timing on a simulated slot: the module has a bus of its own at its bit
 * rate, and each frame holds it for its exact bit time, stuff bits and the
 * 3-bit intermission included. Frame k of an enabled message is due at
 * enable + k * period, on a fixed grid. It starts when it is due if the bus
 * is idle; otherwise it waits, and when the bus comes free the waiting frame
 * with the lowest identifier starts (11-bit before 29-bit of the same base
 * identifier, data before remote). A message has at most one frame waiting:
 * grid slots that come due while it waits are skipped, never queued or sent
 * in a burst. A frame counts when it starts, so a message of count N sends
 * exactly N frames; on an overloaded bus that takes longer than N periods,
 * and a message that keeps losing arbitration may not get on the bus at all.
 * These times are computed, not measured, so the trace shows them exactly:
 * each line is stamped at the end of its frame's end-of-frame field on the
 * bus, converted to wall-clock time with one offset taken when the trace
 * opens. Not modelled: error frames and retransmission, a lone node without
 * acknowledgement, bus-off, oscillator tolerance, CAN FD.
 *
 * Timing on a slot served by a SocketCAN interface (Z4736_SLOTn): the same
 * grid, sent by the library's own transmit thread, which wakes at each due
 * frame and writes it, without waiting, to a CAN_RAW socket of the slot's. A
 * frame counts when the interface gives it back: with a driver that echoes
 * on transmission (most CAN drivers, vcan loaded with echo=1) once it was on
 * the bus, with one that does not once the CAN core took it. A message has
 * at most one frame with the interface that has not come back; grid slots
 * that come due meanwhile are skipped. So a message of count N puts exactly
 * N frames on the bus, also on an interface slower than its messages.
 * Frames are on time to within the thread's wake-up latency, and the grid
 * never drifts. One thread serves every slot: a simulated slot's frames
 * reach the trace on time also while a SocketCAN slot's next frame is far
 * away, and when the thread cannot keep up with all the frames due, no slot
 * is served before another by its number. A frame handed over before
 * Disable, Delete or another Enable of its message returned is not counted;
 * its echo is still traced when it comes within Z4736_ECHO_WAIT_MS. An echo
 * is recognised by its identifier, length and the data bytes the length
 * covers.
 *
 * A SocketCAN slot's faults, and what each costs:
 *  - A full transmit queue: the frame the interface refuses skips its grid
 *    slot, and the slot offers nothing more until an echo of one of its
 *    frames says the queue has room, or 10 ms have passed; the grid slots
 *    that pass meanwhile are skipped. The thread's work per frame the
 *    queue carries is about that of a slot whose messages ask no more.
 *  - Frames the kernel says are lost are not counted and free their
 *    messages at once: when the interface goes down or away; at the
 *    controller's bus-off and at its restart (error frames); and when the
 *    socket's drop count rises (SO_RXQ_OVFL), every frame handed over
 *    before the next echo read that has not come back. After a bus-off the
 *    slot hands nothing over until the controller's restart (or the
 *    interface goes down).
 *  - A frame that does not come back within Z4736_ECHO_WAIT_MS, and that
 *    nothing explains (a queueing discipline dropped it), is given up then:
 *    its message stood still that long, then goes on. Should it reach the
 *    bus after all, its echo counts for the message's frame then out, if
 *    any, or for nothing, and the message may then have put one frame more
 *    than its count on the bus.
 *  - While the interface is down or gone nothing is sent or counted and the
 *    remaining count stands still; Add, Delete, Disable and the query work
 *    as before, and Enable and ConfigWithoutStruct return Z4736_E_IF_DOWN
 *    (down) or Z4736_E_IF_MISSING (gone), Enable starting nothing. When the
 *    interface is up again, sending goes on on the grid, within 10 ms. An
 *    interface deleted (an adapter unplugged, its driver unloaded) and
 *    made again under the slot's name, under any index, has the slot bound
 *    to it again by itself within 10 ms while a message sends, or by the
 *    next Enable or ConfigWithoutStruct; the frames lost with it are not
 *    counted.
 *  - A controller that cannot send: Init, ConfigWithoutStruct and Enable
 *    return Z4736_E_LISTEN_ONLY on a controller in listen-only mode, and
 *    Z4736_E_BUS_OFF on one that is bus-off, as netlink tells.
 *  - Error frames the interface reports (bus-off, restarted, error-passive,
 *    ACK and bus errors, as the driver sends them) are traced on the
 *    slot's line as candump -L writes them (the identifier with
 *    CAN_ERR_FLAG, eight hex digits, and eight data bytes), and count as
 *    nothing.
 *
 * All functions are safe to call from any thread at any time. Once the
 * library's teardown has begun (the process exits, or the library is
 * unloaded), each driver function returns Z4736_E_SHUTDOWN, before any other
 * check, and starts nothing; teardown waits for the calls already inside.
 *
 * Driver settings (read from the environment):
 *   Z4736_TRACE=FILE        append every frame of every slot to FILE, one
 *                           candump log line per frame:
 *                           "(seconds.microseconds) slotN ID#DATA", wall-clock
 *                           time: a simulated frame's end on its bus, a
 *                           SocketCAN frame's kernel time stamp of its echo
 *                           (also a frame that came back after its message
 *                           stopped, which did not count), and a SocketCAN
 *                           interface's error frames, as candump -L writes
 *                           them (see above). The lines are in
 *                           time order across slots as far as the library
 *                           can know it: whenever it hands lines on (at
 *                           every round of a simulated bus and every echo),
 *                           the simulated frames that ended and the echoes
 *                           read by then go out in the order of their
 *                           stamps. An echo that the kernel stamped before
 *                           and delivered after that (microseconds) can
 *                           follow a line with a later stamp, and a step of
 *                           the wall clock shifts the simulated lines, whose
 *                           offset was taken when the trace opened, against
 *                           the kernel's. Read when a module opens while no
 *                           other is open; closed when the last one closes.
 *                           A FILE whose name ends in ".pcapng" gets pcapng
 *                           instead, in the same order: a section header
 *                           before the first frame of each opening; an
 *                           interface description of each slot before its
 *                           first frame (named slot1 to slot7,
 *                           LINKTYPE_CAN_SOCKETCAN, nanosecond time
 *                           stamps); and one enhanced packet per frame,
 *                           marked outbound, with the line's stamp to the
 *                           nanosecond. All that follows on lines holds for
 *                           its frames' blocks: FILE only ever holds whole
 *                           blocks, and a lost line is a lost frame.
 *                           FILE may be a regular file, a FIFO or a device,
 *                           and is opened without waiting: a FIFO that no
 *                           reader holds open makes Z4736_Init fail with
 *                           Z4736_E_TRACE (start the reader first), as does a
 *                           directory or a path that cannot be opened.
 *                           Lines reach FILE within 100 ms. No call and no
 *                           exit waits for FILE's reader or disk longer than
 *                           Z4736_TRACE_WAIT_MS (100 ms), counted from when
 *                           it begins: Z4736_RestoreZ4736 returns once the
 *                           module's lines are written or that time has
 *                           passed (see there). FILE only ever holds whole
 *                           lines. Lines wait for the library's own writer
 *                           thread as long as it is behind: a process that
 *                           was stopped (SIGSTOP, a debugger, a paused VM)
 *                           and goes on writes every line of the stop, in
 *                           order, however long it stood still, in bounded
 *                           memory (a simulated slot keeps at most 126,464
 *                           bytes of them and computes the rest again; a
 *                           SocketCAN slot keeps at most 16,384 echoes,
 *                           1 MiB). Lines are dropped and counted (see
 *                           z4736_trace_lost) only when they cannot be
 *                           written (a full disk, a reader that stopped
 *                           reading or has gone: never waited for); when
 *                           they are more than may wait (a
 *                           SocketCAN slot's echoes beyond those 16,384; a
 *                           simulated slot's oldest waiting frames at the
 *                           32nd change of its module while 1,024 or more
 *                           of its lines wait, where every call that
 *                           changes the module counts: Z4736_Init,
 *                           HardwareReset, ConfigWithoutStruct also at the
 *                           same rate, Add, Delete, Enable, Disable and
 *                           Restore, so a Delete, Add and Enable are
 *                           three); and when the trace closes (its last
 *                           module closes, or the process exits) before the
 *                           writer has written them within that 100 ms.
 *   Z4736_SLOT1..7=IFNAME   serve that slot by the SocketCAN interface IFNAME
 *                           (see above); every other slot is a simulated
 *                           module. Read once, on the first call. Such a
 *                           slot needs libnl-route-3 (libnl-route-3.so.200,
 *                           with libnl-3), which the library loads at the
 *                           slot's first call, never for a simulated slot;
 *                           without it Z4736_Init on that slot returns
 *                           Z4736_E_SOCKET.
 */
#ifndef Z4736_H
#define Z4736_H

#include <stdint.h>

#if defined(__GNUC__)
#define Z4736_API __attribute__((visibility("default")))
#else
#define Z4736_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

#define Z4736_SLOTS        7  /* slots 1 to Z4736_SLOTS */
#define Z4736_MAX_MESSAGES 16 /* registered messages per module */
#define Z4736_MIN_PERIOD   5  /* shortest period, in units of 0.1 ms (0.5 ms) */

/* Z4736_STR(x): x, macro-expanded, as a string literal. */
#define Z4736_STR(x)  Z4736_STR_(x)
#define Z4736_STR_(x) #x

/* Result codes: the one list, with what each means. Each row is
 * X(name, value, meaning); the codes below are made from it as integer
 * constants (enumeration constants in C, constexpr int32_t in C++), and
 * z4736_strerror() returns the meanings. */
#define Z4736_RESULT_CODES(X)                                                                                \
    X(Z4736_OK, 0, "success")                                                                                \
    X(Z4736_E_SLOT, 1, "slot outside 1 to " Z4736_STR(Z4736_SLOTS))                                          \
    X(Z4736_E_NOT_OPEN, 2, "module not opened by Z4736_Init")                                                \
    X(Z4736_E_NOT_RESET, 3, "module configured before Z4736_HardwareReset")                                  \
    X(Z4736_E_NOT_CONFIGURED, 4, "message call before Z4736_ConfigWithoutStruct")                            \
    X(Z4736_E_BAUD, 5, "baud code outside 1 to 8")                                                           \
    X(Z4736_E_CONFIG_ARG, 6, "filter code, filter mask or reserved argument not 0, 0xFFFFFFFF, 0, 0")        \
    X(Z4736_E_ID_MODE, 7, "ID mode not 0 (11-bit) or 1 (29-bit)")                                            \
    X(Z4736_E_ID, 8, "identifier wider than its ID mode")                                                    \
    X(Z4736_E_RTR, 9, "remote-request flag not 0 or 1")                                                      \
    X(Z4736_E_DLEN, 10, "data length above 8")                                                               \
    X(Z4736_E_PERIOD, 11, "period below " Z4736_STR(Z4736_MIN_PERIOD) " (units of 0.1 ms)")                  \
    X(Z4736_E_NULL, 12, "a required pointer is NULL")                                                        \
    X(Z4736_E_FULL, 13, "all " Z4736_STR(Z4736_MAX_MESSAGES) " message handles in use")                      \
    X(Z4736_E_HANDLE, 14, "no message registered with this handle")                                          \
    X(Z4736_E_TRACE, 15, "the file that Z4736_TRACE names cannot be opened")                                 \
    X(Z4736_E_SYSTEM, 16, "the host refused a thread the library needs")                                     \
    X(Z4736_E_SHUTDOWN, 17, "the library is being torn down (exit or unload)")                               \
    /* Codes of slots mapped to a SocketCAN interface. */                                                    \
    X(Z4736_E_IF_MISSING, 20, "the interface does not exist")                                                \
    X(Z4736_E_IF_NOT_CAN, 21, "the interface is not a CAN interface")                                        \
    X(Z4736_E_IF_DOWN, 22, "the interface is not up")                                                        \
    X(Z4736_E_BITRATE, 23, "the interface runs at another bit rate and it cannot be set")                    \
    X(Z4736_E_SOCKET, 24, "the kernel refused a socket call, or libnl-route-3 cannot be loaded")             \
    X(Z4736_E_LISTEN_ONLY, 25, "the interface's controller only listens: it cannot send")                    \
    X(Z4736_E_BUS_OFF, 26, "the interface's controller is bus-off")

#ifdef __cplusplus
#define Z4736_RESULT_CONSTANT_(name, value, meaning) constexpr int32_t name = value;
Z4736_RESULT_CODES(Z4736_RESULT_CONSTANT_)
#else
#define Z4736_RESULT_CONSTANT_(name, value, meaning) name = value,
enum { Z4736_RESULT_CODES(Z4736_RESULT_CONSTANT_) };
#endif
#undef Z4736_RESULT_CONSTANT_

/* What a result code means, as a short English phrase ("the interface does
 * not exist"); "unknown result code" for a value that is none of the codes.
 * The string is static: never free it. Safe from any thread, at any time. */
Z4736_API const char *z4736_strerror(int32_t code);

/* Opens the module in slot. */
Z4736_API int32_t Z4736_Init(uint8_t slot);

/* Stops and removes every message of the module; it must be configured again. */
Z4736_API int32_t Z4736_HardwareReset(uint8_t slot);

/* Sets the bit rate of baud_code: 1 = 10K, 2 = 20K, 3 = 50K, 4 = 125K,
 * 5 = 250K, 6 = 500K, 7 = 800K, 8 = 1000K bit/s. filter_code 0 and
 * filter_mask 0xFFFFFFFF receive every identifier; reserved1 and reserved2
 * are 0. No other values of the four are accepted. Accepted after
 * Z4736_HardwareReset and on a configured module, whose messages go on. */
Z4736_API int32_t Z4736_ConfigWithoutStruct(uint8_t slot, uint32_t filter_code, uint32_t filter_mask,
                                            uint8_t baud_code, uint32_t reserved1, uint32_t reserved2);

/* Registers a cyclic message, not yet sending. id_mode 0 is an 11-bit and 1 a
 * 29-bit identifier; rtr 1 sends a remote request of data_length; data points
 * to 8 bytes, never NULL, of which the first data_length are copied (not
 * kept); period in units of 0.1 ms, at least 5, up to 0xFFFFFFFF; count 0
 * sends until disabled. Writes the new handle to *handle. */
Z4736_API int32_t Z4736_AddCyclicTxMsg(uint8_t slot, uint8_t id_mode, uint32_t id, uint8_t rtr,
                                       uint8_t data_length, const uint8_t *data, uint32_t period,
                                       uint32_t count, uint8_t *handle);

/* Stops the message and frees its handle. No frame of the message starts
 * after the return; on a simulated slot one already on the bus ends (at most
 * one frame time, 16 ms at 10K). On a SocketCAN slot no frame of it is handed
 * to the interface after the return; one handed over before may still reach
 * the bus, and is not counted. */
Z4736_API int32_t Z4736_DeleteCyclicTxMsg(uint8_t slot, uint8_t handle);

/* Starts sending at once, with the message's full count; on a message that
 * is sending, starts it again (first frame at once, full count). */
Z4736_API int32_t Z4736_EnableCyclicTxMsg(uint8_t slot, uint8_t handle);

/* Stops sending: no frame of the message starts after the return; on a
 * simulated slot one already on the bus ends (at most one frame time, 16 ms
 * at 10K). On a SocketCAN slot no frame of it is handed to the interface
 * after the return; one handed over before may still reach the bus, and is
 * not counted. 0 also on a message that is not sending. The message stays
 * registered. */
Z4736_API int32_t Z4736_DisableCyclicTxMsg(uint8_t slot, uint8_t handle);

/* Stops every message of the module and closes it; on a simulated slot it
 * returns once a frame on the bus has ended. On a SocketCAN slot a frame
 * handed over before may still reach the bus; it is in the trace if the
 * interface gave it back before the return. With a trace (Z4736_TRACE) it
 * returns once the module's lines are in FILE, or Z4736_TRACE_WAIT_MS after
 * the call began, whichever comes first. Returned on that time (the writer
 * was behind, as after the process was stopped for long), the module has no
 * line stamped after the return, and those not yet in FILE are written
 * after it, in order among the other modules' lines, lost only as the
 * trace's other lines are: unless it was the last open module, whose
 * Restore closes the trace, and then every line of every module is in FILE
 * or counted by z4736_trace_lost() once it returns. */
Z4736_API int32_t Z4736_RestoreZ4736(uint8_t slot);

/* Writes to *rest the number of transmissions the message still has to make:
 * its count minus the frames sent since it was last enabled (its full count
 * before the first enable, 0 once it has finished, where it stays; kept as it
 * was by Disable), and always 0 for count 0. On a simulated slot it is exact
 * at the moment of the call: a frame counts as sent once it has started on
 * the bus. On a SocketCAN slot a frame counts once the interface has given
 * it back and the transmit thread has read that, which it does as the echo
 * arrives: right after Enable a message of count N reads N, and 0 only once
 * its last frame came back. Never waits for the transmit thread: cheap
 * enough to poll. */
Z4736_API int32_t Z4736_CheckCyclicTxRestMsg(uint8_t slot, uint8_t handle, uint32_t *rest);

/* Settings. */

#define Z4736_TRACE_WAIT_MS 100  /* longest wait, in ms, on the trace's reader or disk */
#define Z4736_ECHO_WAIT_MS  1000 /* longest wait, in ms, for a SocketCAN interface to give a frame back */

/* Returns the number of trace lines (Z4736_TRACE) lost since the trace first
 * opened in this process, counting every later opening too; writes to
 * *error, unless error is NULL, the errno value that caused the first loss
 * (0 while none is lost). Not a code: a count. Never waits, and may be
 * called at any time, also after the last module closed or during exit. */
Z4736_API uint64_t z4736_trace_lost(int *error);

#ifdef __cplusplus
}
#endif

#endif /* Z4736_H */
