/*
 * Each driver entry point here takes the one state mutex, formats its arguments as text and hands
 * them to record(), which logs the call and picks its result. Scripted values wait in first-in,
 * first-out queues that the script functions fill and the driver calls drain. A non-zero result
 * skips the call's success effects, so scripted handles, remaining counts and the set of live
 * handles change only when the call returns 0. The state outlives a single test, so tests that
 * must not influence each other need reset() between them.
 */
#include "fake_driver.h"
#include "z4736.h"

#include <cstdio>
#include <deque>
#include <map>
#include <mutex>
#include <set>

namespace fake {
namespace {

struct State {
    std::mutex mutex;
    std::vector<Call> calls;
    std::map<std::string, std::deque<int32_t>> results;
    std::deque<uint8_t> handles;
    std::deque<uint32_t> rests;
    uint32_t lastRest = 0;
    // One set for all slots: a handle given out on slot 1 is also taken for slot 2.
    std::set<uint8_t> liveHandles;
    // Survives reset(), which clears the other members. It is called with the mutex held, so a
    // probe must not call back into the fake: the mutex is not recursive.
    uint64_t (*probe)() = nullptr;
};

State &state()
{
    static State s;
    return s;
}

std::string hex(uint32_t v)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%X", v);
    return buf;
}

// Records the call and returns its scripted result. Caller holds s.mutex.
int32_t record(State &s, const std::string &function, const std::string &args)
{
    // The call is logged before its result is chosen, so failed calls appear in the log too.
    s.calls.push_back({function + "(" + args + ")", s.probe ? s.probe() : 0});
    // The key is the name without the Z4736_ prefix; a script under another spelling is never
    // consumed. Indexing creates an empty queue for a function that has no script.
    auto &queue = s.results[function];
    if (queue.empty())
        return 0;
    const int32_t result = queue.front();
    queue.pop_front();
    return result;
}

// A comma goes in only once out has text, so an empty first part would leave no separator. The
// callers start with the slot number, which is never empty.
std::string join(std::initializer_list<std::string> parts)
{
    std::string out;
    for (const std::string &p : parts)
        out += (out.empty() ? "" : ",") + p;
    return out;
}

std::string n(unsigned v) { return std::to_string(v); }

} // namespace

void reset()
{
    State &s = state();
    std::lock_guard lock(s.mutex);
    s.calls.clear();
    s.results.clear();
    s.handles.clear();
    s.rests.clear();
    s.lastRest = 0;
    s.liveHandles.clear();
}

void scriptResult(const std::string &function, int32_t result)
{
    std::lock_guard lock(state().mutex);
    state().results[function].push_back(result);
}

void scriptHandle(uint8_t handle)
{
    std::lock_guard lock(state().mutex);
    state().handles.push_back(handle);
}

void scriptRest(uint32_t rest)
{
    std::lock_guard lock(state().mutex);
    state().rests.push_back(rest);
}

void setHoldProbe(uint64_t (*probe)())
{
    std::lock_guard lock(state().mutex);
    state().probe = probe;
}

std::vector<Call> calls()
{
    std::lock_guard lock(state().mutex);
    return state().calls;
}

std::vector<std::string> callTexts()
{
    std::vector<std::string> texts;
    // Works on the copy that calls() returns and takes no lock itself; locking here as well would
    // lock the same mutex twice.
    for (const Call &c : calls())
        texts.push_back(c.text);
    return texts;
}

void clearCalls()
{
    std::lock_guard lock(state().mutex);
    // Scripts, live handles and the last remaining count stay, so a test can drop its setup calls
    // and carry on.
    state().calls.clear();
}

} // namespace fake

using fake::join;
using fake::n;

extern "C" {

int32_t Z4736_Init(uint8_t slot)
{
    auto &s = fake::state();
    std::lock_guard lock(s.mutex);
    return fake::record(s, "Init", n(slot));
}

int32_t Z4736_HardwareReset(uint8_t slot)
{
    auto &s = fake::state();
    std::lock_guard lock(s.mutex);
    const int32_t result = fake::record(s, "HardwareReset", n(slot));
    // A failed reset leaves the handles taken, so the next Add continues after them.
    if (result == 0)
        s.liveHandles.clear();
    return result;
}

int32_t Z4736_ConfigWithoutStruct(uint8_t slot, uint32_t filter_code, uint32_t filter_mask, uint8_t baud_code,
                                  uint32_t reserved1, uint32_t reserved2)
{
    auto &s = fake::state();
    std::lock_guard lock(s.mutex);
    return fake::record(s, "ConfigWithoutStruct",
                        join({n(slot), fake::hex(filter_code), fake::hex(filter_mask), n(baud_code),
                              n(reserved1), n(reserved2)}));
}

int32_t Z4736_AddCyclicTxMsg(uint8_t slot, uint8_t id_mode, uint32_t id, uint8_t rtr, uint8_t data_length,
                             const uint8_t *data, uint32_t period, uint32_t count, uint8_t *handle)
{
    auto &s = fake::state();
    std::lock_guard lock(s.mutex);
    std::string bytes;
    // All eight bytes are read and logged whatever data_length says, so data must point to at
    // least eight.
    for (int i = 0; i < 8; ++i) {
        char buf[4];
        // The longest piece, a space and two digits, fills the four bytes exactly with its
        // terminator.
        std::snprintf(buf, sizeof buf, i ? " %02X" : "%02X", data[i]);
        bytes += buf;
    }
    const int32_t result = fake::record(
        s, "AddCyclicTxMsg",
        join({n(slot), n(id_mode), fake::hex(id), n(rtr), n(data_length), bytes, n(period), n(count)}));
    // On failure *handle is left untouched and a scripted handle stays queued for the next
    // successful Add.
    if (result != 0)
        return result;
    uint8_t h = 1;
    if (!s.handles.empty()) {
        h = s.handles.front();
        s.handles.pop_front();
    } else {
        // With 1 and 3 live, h stops at 2; once 1 is deleted, the next Add gets 1 again.
        while (s.liveHandles.count(h))
            ++h;
    }
    s.liveHandles.insert(h);
    *handle = h;
    return 0;
}

int32_t Z4736_DeleteCyclicTxMsg(uint8_t slot, uint8_t handle)
{
    auto &s = fake::state();
    std::lock_guard lock(s.mutex);
    const int32_t result = fake::record(s, "DeleteCyclicTxMsg", join({n(slot), n(handle)}));
    if (result == 0)
        s.liveHandles.erase(handle);
    return result;
}

int32_t Z4736_EnableCyclicTxMsg(uint8_t slot, uint8_t handle)
{
    auto &s = fake::state();
    std::lock_guard lock(s.mutex);
    return fake::record(s, "EnableCyclicTxMsg", join({n(slot), n(handle)}));
}

int32_t Z4736_DisableCyclicTxMsg(uint8_t slot, uint8_t handle)
{
    auto &s = fake::state();
    std::lock_guard lock(s.mutex);
    return fake::record(s, "DisableCyclicTxMsg", join({n(slot), n(handle)}));
}

int32_t Z4736_RestoreZ4736(uint8_t slot)
{
    auto &s = fake::state();
    std::lock_guard lock(s.mutex);
    return fake::record(s, "RestoreZ4736", n(slot));
}

int32_t Z4736_CheckCyclicTxRestMsg(uint8_t slot, uint8_t handle, uint32_t *rest)
{
    auto &s = fake::state();
    std::lock_guard lock(s.mutex);
    const int32_t result = fake::record(s, "CheckCyclicTxRestMsg", join({n(slot), n(handle)}));
    // A failure leaves lastRest and the queue alone. With 5 and 3 scripted, successful queries
    // give 5, 3, 3, and a failure in between takes neither.
    if (result != 0) {
        *rest = 0; // what a caller that trusts a failed query would show as finished
        return result;
    }
    if (!s.rests.empty()) {
        s.lastRest = s.rests.front();
        s.rests.pop_front();
    }
    *rest = s.lastRest;
    return 0;
}

} // extern "C"
