/*
 * Walks a pcapng byte string block by block and gathers its interfaces and packets into one
 * result. Each block's framing is checked first; interface descriptions and enhanced packets then
 * go to their own parsers, and other types are stepped over. A section header sets the byte order
 * for the reads that follow and empties the interface list that packets index into, so blocks have
 * to be taken in file order. A failure clears ok, which ends the walk and leaves in the result
 * what was gathered up to there.
 */
#include "trace_pcapng.h"

#include <cstring>
#include <fstream>
#include <iterator>

namespace z4736test {

namespace {

constexpr uint32_t kSectionHeader = 0x0A0D0D0A;
constexpr uint32_t kInterface = 1;
constexpr uint32_t kEnhancedPacket = 6;
constexpr uint32_t kMagic = 0x1A2B3C4D;
constexpr uint32_t kSwappedMagic = 0x4D3C2B1A;
constexpr uint32_t kCanSocketcan = 227;

struct Interface {
    std::string name;
    uint32_t linkType = 0;
    uint8_t resolution = 6; // if_tsresol: microseconds unless it says otherwise
};

class Reader {
public:
    explicit Reader(const std::string &bytes) : bytes_(bytes) {}

    PcapngContents read()
    {
        size_t at = 0;
        while (at < bytes_.size() && out_.ok) {
            const size_t length = block(at);
            if (!out_.ok)
                break;
            // Reached only after a good block, so whole stays at the end of the last one: good
            // blocks of 28 and 20 bytes before a bad one leave it at 48.
            at += length;
            out_.whole = at;
        }
        return out_;
    }

private:
    uint32_t u32(size_t at) const
    {
        // Copied rather than read through a cast pointer, as an offset into the string need not be
        // aligned for the type.
        uint32_t v = 0;
        std::memcpy(&v, bytes_.data() + at, sizeof v);
        return swap_ ? __builtin_bswap32(v) : v;
    }
    uint16_t u16(size_t at) const
    {
        uint16_t v = 0;
        std::memcpy(&v, bytes_.data() + at, sizeof v);
        return swap_ ? __builtin_bswap16(v) : v;
    }
    // Only records the failure; the caller still has to return by itself.
    void fail(size_t at, const std::string &what)
    {
        out_.ok = false;
        out_.error = what + " at byte " + std::to_string(at);
    }

    // Reads the block at `at`; returns its length.
    size_t block(size_t at)
    {
        if (bytes_.size() - at < 12) {
            fail(at, "a block cut short");
            return 0;
        }
        uint32_t type = 0; // a section header's reads the same in either order
        std::memcpy(&type, bytes_.data() + at, sizeof type);
        if (type == kSectionHeader) {
            uint32_t magic = 0;
            std::memcpy(&magic, bytes_.data() + at + 8, sizeof magic);
            if (magic != kMagic && magic != kSwappedMagic) {
                fail(at, "a section header without byte-order magic");
                return 0;
            }
            // Set before the length below is read, because a section header's own length is
            // already in the order of its section.
            swap_ = magic == kSwappedMagic;
            ++out_.sections;
            // Packets number interfaces from 0 within their section, so an id must not find one of
            // an earlier section.
            interfaces_.clear();
        } else if (out_.sections == 0) {
            fail(at, "a block before the first section header");
            return 0;
        } else {
            type = u32(at);
        }
        const uint32_t length = u32(at + 4);
        // Type and two lengths alone take 12 bytes. A length of 0 would keep the walk on the same
        // block for good, and comparing with the bytes left avoids a sum that could wrap.
        if (length < 12 || length % 4 != 0 || length > bytes_.size() - at) {
            fail(at, "a block cut short or of a bad length (" + std::to_string(length) + ")");
            return 0;
        }
        if (u32(at + length - 4) != length) {
            fail(at, "a block whose two lengths differ");
            return 0;
        }
        if (type == kInterface)
            interface(at, length);
        else if (type == kEnhancedPacket)
            packet(at, length);
        return length;
    }

    // Calls f(code, offset, length) for each option from `at` to `end`.
    template <typename F>
    void options(size_t at, size_t end, F f)
    {
        while (at + 4 <= end) {
            const uint16_t code = u16(at);
            const uint16_t n = u16(at + 2);
            if (code == 0)
                return;
            if (at + 4 + n > end) {
                fail(at, "an option past its block");
                return;
            }
            f(code, at + 4, n);
            // Values are padded to four bytes: the 5-byte name slot1 takes 8, so the next option
            // starts 12 bytes on.
            at += 4 + ((n + 3u) & ~3u);
        }
    }

    void interface(size_t at, size_t length)
    {
        Interface i;
        i.linkType = u16(at + 8);
        // Options end 4 bytes before the block does, where its length is repeated.
        options(at + 16, at + length - 4, [&](uint16_t code, size_t value, uint16_t n) {
            if (code == 2)
                i.name.assign(bytes_.data() + value, n);
            else if (code == 9 && n >= 1)
                i.resolution = static_cast<uint8_t>(bytes_[value]);
        });
        interfaces_.push_back(i);
        ++out_.interfaces;
    }

    void packet(size_t at, size_t length)
    {
        const uint32_t id = u32(at + 8);
        if (id >= interfaces_.size()) {
            fail(at, "a packet of interface " + std::to_string(id) + ", not described in its section");
            return;
        }
        const Interface &i = interfaces_[id];
        PcapngPacket p;
        p.interface = i.name;
        p.linkType = i.linkType;
        const uint64_t ticks = (static_cast<uint64_t>(u32(at + 12)) << 32) | u32(at + 16);
        if (i.resolution & 0x80 || i.resolution > 9) {
            fail(at, "a time resolution this reader does not take");
            return;
        }
        // Brings ticks to nanoseconds, one factor of ten for each digit short of nine: resolution
        // 6 gives 1000, resolution 9 leaves 1.
        uint64_t scale = 1;
        for (int k = i.resolution; k < 9; ++k)
            scale *= 10;
        p.nanos = static_cast<int64_t>(ticks * scale);
        p.captured = u32(at + 20);
        const size_t data = at + 28;
        const size_t optionsAt = data + ((p.captured + 3u) & ~3u);
        if (optionsAt > at + length - 4) {
            fail(at, "a packet longer than its block");
            return;
        }
        if (i.linkType == kCanSocketcan && p.captured >= 8) {
            const auto *b = reinterpret_cast<const unsigned char *>(bytes_.data() + data);
            // The identifier is big-endian whatever the section's byte order, so it is put
            // together byte by byte and not read with u32().
            p.canId = static_cast<uint32_t>(b[0]) << 24 | static_cast<uint32_t>(b[1]) << 16 |
                      static_cast<uint32_t>(b[2]) << 8 | b[3];
            p.length = b[4];
            // Stops at the captured bytes: with 10 captured, two data bytes are copied and the
            // other six stay 0.
            for (size_t k = 0; k < 8 && 8 + k < p.captured; ++k)
                p.data[k] = b[8 + k];
        }
        options(optionsAt, at + length - 4, [&](uint16_t code, size_t value, uint16_t n) {
            if (code == 2 && n == 4)
                p.flags = u32(value);
        });
        out_.packets.push_back(p);
    }

    // Not a copy: the string has to outlive the reader, as it does within parsePcapng's single
    // expression.
    const std::string &bytes_;
    bool swap_ = false;
    std::vector<Interface> interfaces_;
    PcapngContents out_;
};

} // namespace

PcapngContents parsePcapng(const std::string &bytes) { return Reader(bytes).read(); }

// A path that cannot be opened reads as no bytes, which gives ok with no sections and no packets.
PcapngContents readPcapng(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    return parsePcapng(bytes);
}

} // namespace z4736test
