/*
 * Reads a trace back into TraceLine records, so that frames can be counted and compared whichever
 * format they were written in. The file name alone picks the path: ".pcapng" goes through
 * readPcapng, anything else is parsed as text, one frame a line. Both paths fill the same
 * TraceContents. A bad entry clears ok and puts its description in badLine, but reading goes on,
 * so badLine tells of the last one.
 */
#include "trace_lines.h"

#include "trace_pcapng.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <fstream>

namespace z4736test {

namespace {

// The digits are checked first because from_chars would take lower case and would stop at a stray
// character without an error.
bool parseHex(const std::string &s, size_t pos, size_t n, uint32_t &out)
{
    if (pos + n > s.size())
        return false;
    for (size_t i = pos; i < pos + n; ++i)
        if (!std::isxdigit(static_cast<unsigned char>(s[i])) ||
            std::islower(static_cast<unsigned char>(s[i])))
            return false;
    return std::from_chars(s.data() + pos, s.data() + pos + n, out, 16).ec == std::errc{};
}

// "(S.UUUUUU) slotN ID#DATA", exactly as the library writes it.
bool parseLine(const std::string &s, TraceLine &line)
{
    const size_t dot = s.find('.');
    // Exactly six digits must stand between the dot and the bracket: in "(12.345678) slot1" the
    // dot is at 3 and the bracket at 10. A missing ") slot" gives npos, which fails the same
    // comparison.
    const size_t close = s.find(") slot");
    if (s.empty() || s[0] != '(' || dot == std::string::npos || close != dot + 7)
        return false;
    int64_t seconds = 0;
    int64_t micros = 0;
    if (std::from_chars(s.data() + 1, s.data() + dot, seconds).ptr != s.data() + dot ||
        std::from_chars(s.data() + dot + 1, s.data() + close, micros).ptr != s.data() + close)
        return false;
    line.micros = seconds * 1'000'000 + micros;
    line.nanos = line.micros * 1000;
    const size_t slotPos = close + 6;
    if (slotPos + 2 > s.size() || s[slotPos] < '1' || s[slotPos] > '7' || s[slotPos + 1] != ' ')
        return false;
    line.slot = s[slotPos] - '0';
    const size_t idPos = slotPos + 2;
    const size_t hash = s.find('#', idPos);
    // The number of digits, not the value, tells the two kinds apart: "079" is a standard
    // identifier, "00000079" an extended one.
    if (hash == std::string::npos || (hash - idPos != 3 && hash - idPos != 8))
        return false;
    line.extended = hash - idPos == 8;
    if (!parseHex(s, idPos, hash - idPos, line.id))
        return false;
    const std::string rest = s.substr(hash + 1);
    // A lone "R" leaves length as it was; "R1" to "R8" set it, and "R0" is refused.
    if (!rest.empty() && rest[0] == 'R') {
        line.rtr = true;
        if (rest.size() == 1)
            return true;
        line.length = rest[1] - '0';
        return rest.size() == 2 && line.length >= 1 && line.length <= 8;
    }
    if (rest.size() % 2 != 0 || rest.size() > 16)
        return false;
    line.length = static_cast<int>(rest.size() / 2);
    for (int i = 0; i < line.length; ++i) {
        uint32_t byte = 0;
        if (!parseHex(rest, static_cast<size_t>(2 * i), 2, byte))
            return false;
        line.data[static_cast<size_t>(i)] = static_cast<uint8_t>(byte);
    }
    return true;
}

constexpr uint32_t kEffFlag = 0x80000000;
constexpr uint32_t kRtrFlag = 0x40000000;
constexpr uint32_t kErrFlag = 0x20000000;

bool endsWith(const std::string &s, const std::string &end)
{
    return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

TraceContents pcapngTrace(const std::string &path)
{
    TraceContents contents;
    const PcapngContents file = readPcapng(path);
    if (!file.ok) {
        contents.ok = false;
        contents.badLine = file.error;
    }
    for (const PcapngPacket &p : file.packets) {
        TraceLine line;
        line.nanos = p.nanos;
        line.micros = p.nanos / 1000;
        const bool named = p.interface.size() == 5 && p.interface.compare(0, 4, "slot") == 0 &&
                           p.interface[4] >= '1' && p.interface[4] <= '7';
        line.slot = named ? p.interface[4] - '0' : 0;
        line.extended = (p.canId & (kEffFlag | kErrFlag)) != 0;
        line.rtr = (p.canId & kRtrFlag) != 0;
        // An error frame keeps its error bit in the identifier, so it cannot be taken for a data
        // frame: 0x80000123 becomes 0x123, while 0x20000004 stays as it is.
        line.id = p.canId & (p.canId & kErrFlag ? ~(kEffFlag | kRtrFlag) : ~(kEffFlag | kRtrFlag | kErrFlag));
        line.length = p.length;
        line.data = p.data;
        if (!named || p.linkType != 227 || p.captured != 16 || (p.flags & 3) != 2 || p.length > 8) {
            contents.ok = false;
            contents.badLine = "packet " + std::to_string(contents.lines.size() + 1) + " on '" + p.interface +
                               "' is not a slot's outbound frame";
        }
        // A refused packet is kept too, unlike a refused text line, so the number in badLine is
        // its place in lines, counted from 1.
        contents.lines.push_back(line);
    }
    return contents;
}

} // namespace

TraceContents readTrace(const std::string &path)
{
    if (endsWith(path, ".pcapng"))
        return pcapngTrace(path);
    TraceContents contents;
    std::ifstream in(path);
    std::string s;
    // An empty line counts as a bad one.
    while (std::getline(in, s)) {
        TraceLine line;
        if (!parseLine(s, line)) {
            contents.ok = false;
            contents.badLine = s;
            continue;
        }
        contents.lines.push_back(line);
    }
    return contents;
}

// Standard and extended frames with the same identifier value are counted together, and ok is not
// looked at.
size_t countFrames(const TraceContents &trace, int slot, uint32_t id)
{
    return static_cast<size_t>(std::count_if(trace.lines.begin(), trace.lines.end(), [&](const TraceLine &l) {
        return l.slot == slot && l.id == id;
    }));
}

// Upper case with the high digit first, as parseHex demands: 0x0A, 0xFF gives "0AFF".
std::string hexBytes(const uint8_t *data, size_t length)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string s;
    for (size_t i = 0; i < length; ++i) {
        s += kDigits[data[i] >> 4];
        s += kDigits[data[i] & 0xF];
    }
    return s;
}

} // namespace z4736test
