#include "socketcan_settings.h"

#include "z4736.h"

#include <array>
#include <cstdlib>
#include <string>

namespace z4736::socketcan {

namespace {

constexpr int kSlots = Z4736_SLOTS;

struct Settings {
    std::array<std::string, kSlots> names;

    Settings()
    {
        for (int n = 1; n <= kSlots; ++n) {
            const std::string key = "Z4736_SLOT" + std::to_string(n);
            if (const char *value = std::getenv(key.c_str()))
                names[static_cast<size_t>(n - 1)] = value;
        }
    }
};

} // namespace

const char *interfaceName(uint8_t slot) noexcept
{
    // A function-local static: built exactly once, and other threads that
    // arrive meanwhile wait for it.
    static const Settings settings;
    if (slot < 1 || slot > kSlots)
        return nullptr;
    const std::string &name = settings.names[slot - 1u];
    return name.empty() ? nullptr : name.c_str();
}

} // namespace z4736::socketcan
