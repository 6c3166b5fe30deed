// The trace lines the library could not write: how many, and the errno of
// the first one lost. One count for the process, kept across every time the
// trace opens and closes, and readable from any thread at any time, also
// while the library is being torn down (it is never destroyed).
#pragma once

#include <cstdint>

namespace z4736 {

// Counts `lines` lost because of `error` (an errno value).
void countLostLines(uint64_t lines, int error);

// Lines lost since the trace first opened; *firstError gets the errno of the
// first one (0 while none is lost).
uint64_t lostLines(int *firstError);

} // namespace z4736
