// The first frame after Enable against the frames after it, and against a
// fresh raw socket of the test's own: where its lateness comes from.
#include "vm_test.h"

#include "socketcan/socketcan_link.h"

#include <linux/can.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace vmtest {

namespace {

// Takes its own copy, so sorting leaves the caller's order alone. An even count gives the upper of
// the two middle values: of 20 delays, index 10, the eleventh smallest. An empty list gives -1.
double medianOf(std::vector<double> values)
{
    if (values.empty())
        return -1;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The kernel's stamp of the frame msg received, as wall-clock microseconds; -1 for none.
double stampUs(msghdr &msg)
{
    for (cmsghdr *c = CMSG_FIRSTHDR(&msg); c != nullptr; c = CMSG_NXTHDR(&msg, c)) {
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS) {
            timespec ts{};
            // Copied out rather than read through a cast pointer, as CMSG_DATA need not be aligned
            // for a timespec.
            std::memcpy(&ts, CMSG_DATA(c), sizeof ts);
            return static_cast<double>(ts.tv_sec) * 1e6 + static_cast<double>(ts.tv_nsec) / 1e3;
        }
    }
    return -1;
}

} // namespace

// Sends one frame at a time and waits for its echo before the next, so no frame queues behind
// another. Only firstUs and laterP50Us are filled in, with askFirst too; without a socket or with
// fewer than two stamps the result keeps its defaults.
FirstFrames freshSocketFirstFrames(const std::string &iface, uint32_t id, bool askFirst)
{
    FirstFrames out;
    const int fd = ownFramesSocket(iface, true);
    if (fd < 0)
        return out;
    std::vector<double> delays;
    for (int i = 0; i < 21; ++i) {
        can_frame frame{};
        frame.can_id = id;
        frame.len = 1;
        frame.data[0] = static_cast<uint8_t>(i);
        can_frame back{};
        iovec iov{&back, sizeof back};
        // The CMSG macros read headers in place, hence the alignment of a cmsghdr. recvmsg
        // overwrites msg_controllen, so the message is built anew for each frame.
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(timespec))];
        msghdr msg{};
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        // As Enable asks netlink for the interface before its first frame.
        if (i == 0 && askFirst) {
            z4736::socketcan::LinkState link;
            z4736::socketcan::queryLink(iface.c_str(), &link);
        }
        // Wall-clock time, because the kernel's stamp is on that clock too; a monotonic reading
        // could not be subtracted from it.
        const double wroteUs = wallNow() * 1e6;
        if (write(fd, &frame, sizeof frame) != static_cast<ssize_t>(sizeof frame) ||
            recvmsg(fd, &msg, 0) != static_cast<ssize_t>(sizeof back))
            break;
        if (const double stamp = stampUs(msg); stamp >= 0)
            delays.push_back(stamp - wroteUs);
        sleepMs(1);
    }
    close(fd);
    if (delays.size() < 2)
        return out;
    out.firstUs = delays.front();
    out.laterP50Us = medianOf(std::vector<double>(delays.begin() + 1, delays.end()));
    return out;
}

// Lateness is start minus due, echo time is end minus start, both turned from nanoseconds into
// microseconds: due 1,000,000, start 1,080,000 and end 1,200,000 print 80 and 120.
std::string firstFrameFigure(const std::string &iface, const std::vector<z4736::observe::SentFrame> &frames,
                             const FirstFrames &fresh)
{
    if (frames.empty())
        return "FIGURE sender=library iface=" + iface + " first_frame none";
    std::vector<double> handOver, echo;
    // Starts at 1 to keep the first frame out of the medians it is compared with. With a single
    // frame both medians print as -1.
    for (size_t i = 1; i < frames.size(); ++i) {
        handOver.push_back(static_cast<double>(frames[i].startNs - frames[i].dueNs) / 1e3);
        echo.push_back(static_cast<double>(frames[i].endNs - frames[i].startNs) / 1e3);
    }
    const z4736::observe::SentFrame &first = frames.front();
    char text[400];
    std::snprintf(text, sizeof text,
                  "FIGURE sender=library iface=%s first_frame handover_late_us=%.0f echo_us=%.0f "
                  "later_handover_late_p50_us=%.0f later_echo_p50_us=%.0f fresh_socket_first_echo_us=%.0f "
                  "fresh_socket_later_echo_p50_us=%.0f fresh_socket_asked_first_echo_us=%.0f",
                  iface.c_str(), static_cast<double>(first.startNs - first.dueNs) / 1e3,
                  static_cast<double>(first.endNs - first.startNs) / 1e3, medianOf(handOver), medianOf(echo),
                  fresh.firstUs, fresh.laterP50Us, fresh.askedFirstUs);
    return text;
}

} // namespace vmtest
