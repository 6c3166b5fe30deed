// z4736_strerror: the meanings, from the header's one list of result codes.
#include "z4736.h"

extern "C" Z4736_API const char *z4736_strerror(int32_t code)
{
    switch (code) {
#define Z4736_MEANING_CASE_(name, value, meaning)                                                            \
    case name:                                                                                               \
        return meaning;
        Z4736_RESULT_CODES(Z4736_MEANING_CASE_)
#undef Z4736_MEANING_CASE_
    default:
        return "unknown result code";
    }
}
