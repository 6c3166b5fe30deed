#include "socketcan_netlink.h"

#include <dlfcn.h>

#include <memory>

namespace z4736::socketcan {

namespace {

struct Close {
    void operator()(void *handle) const noexcept { dlclose(handle); }
};
using Handle = std::unique_ptr<void, Close>;

// The libraries by the names their run-time packages install
// (libnl-route-3-200, which depends on libnl-3-200), libnl-route-3 first:
// it pulls libnl-3 in, whose own handle then only counts.
enum Library { Route, Core, kLibraries };
constexpr const char *kSonames[kLibraries] = {"libnl-route-3.so.200", "libnl-3.so.200"};

using Handles = Handle[kLibraries];

// Opens the libraries into `handles` and fills `functions`; false, with
// every handle closed again, when a library or a function is missing.
// RTLD_NODELETE keeps libnl mapped when the handles close at exit or
// unload: statics go in the reverse order of their making, so the handles,
// made at a slot's first call, close before the module host's destructor
// has waited for the calls still inside and stopped the thread that asks
// for the slots' links.
bool load(Handles &handles, Netlink &functions)
{
    for (int library = 0; library < kLibraries; ++library) {
        handles[library].reset(dlopen(kSonames[library], RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE));
        if (!handles[library])
            break;
    }
    bool complete = handles[Route] && handles[Core];
#define Z4736_NETLINK_RESOLVE(library, function)                                                             \
    if (complete) {                                                                                          \
        functions.function =                                                                                 \
            reinterpret_cast<decltype(&::function)>(dlsym(handles[library].get(), #function));               \
        complete = functions.function != nullptr;                                                            \
    }
    Z4736_NETLINK_FUNCTIONS(Z4736_NETLINK_RESOLVE)
#undef Z4736_NETLINK_RESOLVE
    if (!complete) {
        for (Handle &handle : handles)
            handle.reset();
    }
    return complete;
}

} // namespace

const Netlink *netlink() noexcept
{
    // The table has nothing to destroy, so it answers to the end, after the
    // handles have closed.
    static Netlink functions;
    static Handles handles;
    static const bool loaded = load(handles, functions);
    return loaded ? &functions : nullptr;
}

} // namespace z4736::socketcan
