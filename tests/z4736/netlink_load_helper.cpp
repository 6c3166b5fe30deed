// The child of socketcan_netlink_test, in a process of its own so that the
// loader starts afresh with the environment its parent gives it. Prints the
// libnl libraries the process has loaded, then for each slot of its
// arguments the code of Z4736_Init on it, then the libraries again:
//
//   loaded: none
//   Init(1): 21
//   loaded: libnl-3.so.200 libnl-route-3.so.200
//
// usage: z4736_netlink_load_helper SLOT...
#include "z4736.h"

#include <link.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

int addLibnl(dl_phdr_info *info, size_t, void *data)
{
    const char *slash = std::strrchr(info->dlpi_name, '/');
    const char *name = slash ? slash + 1 : info->dlpi_name;
    if (std::strncmp(name, "libnl-", 6) == 0)
        static_cast<std::vector<std::string> *>(data)->emplace_back(name);
    return 0;
}

void printLoaded()
{
    std::vector<std::string> names;
    dl_iterate_phdr(addLibnl, &names);
    std::sort(names.begin(), names.end());
    std::string line = "loaded:";
    for (const std::string &name : names)
        line += " " + name;
    std::printf("%s\n", names.empty() ? "loaded: none" : line.c_str());
}

} // namespace

int main(int argc, char **argv)
{
    printLoaded();
    for (int i = 1; i < argc; ++i) {
        const auto slot = static_cast<uint8_t>(std::atoi(argv[i]));
        std::printf("Init(%u): %d\n", slot, Z4736_Init(slot));
    }
    printLoaded();
    for (uint8_t slot = 1; slot <= Z4736_SLOTS; ++slot)
        Z4736_RestoreZ4736(slot);
    return 0;
}
