// The recording fake as a shared library named as the driver library, for
// the real program: found before the library (LD_LIBRARY_PATH comes before
// the program's run path), it records the program's calls and, as the
// program ends normally, writes them one a line to the file that
// CORVANE_RECORDED_CALLS names. A program killed by a signal writes none.
#include "fake_driver.h"
#include "z4736.h"

#include <cstdio>
#include <cstdlib>

namespace {

struct CallsWriter {
    // The fake's record is made first, so it outlives this writer.
    CallsWriter() { fake::reset(); }
    ~CallsWriter()
    {
        const char *path = std::getenv("CORVANE_RECORDED_CALLS");
        if (!path)
            return;
        if (FILE *file = std::fopen(path, "w")) {
            for (const std::string &call : fake::callTexts())
                std::fprintf(file, "%s\n", call.c_str());
            std::fclose(file);
        }
    }
};

const CallsWriter writer;

} // namespace

// The fake has no trace, and so loses no line.
extern "C" uint64_t z4736_trace_lost(int *error)
{
    if (error)
        *error = 0;
    return 0;
}
