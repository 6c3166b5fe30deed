// One message set sent for a while on simulated slots through the library's
// C functions, with what the observation hook and the bus loads show.
#pragma once

#include "bench_stats.h"

#include <cstdint>
#include <vector>

namespace z4736bench {

struct Scenario {
    const char *name;
    uint8_t baudCode;
    uint8_t slots;                 // slots 1..slots, each with the whole set
    std::vector<uint32_t> periods; // 0.1 ms; ids 0x100 up, 8 bytes 01 23 45 67 89 AB CD EF
};

struct MessageFigures {
    uint32_t id = 0;
    uint32_t period = 0;
    int64_t frames = 0;
    int64_t gridSlots = 0; // grid slots due from the enable to the disable
    bool waiting = false;  // a frame was waiting for the bus at the disable
    int64_t skipped() const { return gridSlots - frames - (waiting ? 1 : 0); }
    Quantiles waitUs;     // from due to start, of the frames sent
    double maxWaitUs = 0; // of the frames sent, or of the one still waiting at the end
};

struct ModuleFigures {
    uint8_t slot = 0;
    double offered = 0; // of the set, 1.0 = the whole bus
    double carried = 0; // busy time over the run
    std::vector<MessageFigures> messages;
};

struct ScenarioFigures {
    double seconds = 0;
    int policy = -1;
    std::vector<ModuleFigures> modules;
    double wakeupsPerSecond = 0;
    double transmitCpuPercent = 0;
    double libraryCpuPercent = 0; // every thread of the library
    double queryMeanNs = 0, queryP99Ns = 0;
    Quantiles snapshotAgeUs; // how far the query computed from the published snapshot
    Quantiles handOnUs;      // a frame's end to its hand-on to the trace and the hook
    int64_t offGrid = 0;
    uint64_t notRecorded = 0;
    bool ok = false;
};

// Sends the set for the seconds, the remaining-count query hammered in
// every other second.
ScenarioFigures runScenario(const Scenario &scenario, double seconds);

} // namespace z4736bench
