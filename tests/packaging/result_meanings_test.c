/*
 * z4736.h from C: the result codes are integer constant expressions, and
 * z4736_strerror() gives every code a meaning of its own, and a value that is
 * no code the same fallback, never NULL.
 */
#include "z4736.h"

#include <stdio.h>
#include <string.h>

/* Constant expressions: usable as case labels and array sizes. */
static int is_interface_code(int32_t code)
{
    switch (code) {
    case Z4736_E_IF_MISSING:
    case Z4736_E_IF_NOT_CAN:
    case Z4736_E_IF_DOWN:
    case Z4736_E_BITRATE:
    case Z4736_E_SOCKET:
        return 1;
    default:
        return 0;
    }
}
static const char sized_by_a_code[Z4736_E_SOCKET];

#define CODE_ROW(name, value, meaning) {#name, value},
static const struct {
    const char *name;
    int32_t value;
} codes[] = {Z4736_RESULT_CODES(CODE_ROW)};
#undef CODE_ROW

int main(void)
{
    const size_t n = sizeof codes / sizeof codes[0];
    const char *unknown = z4736_strerror(-1);
    int failed = 0;
    if (unknown == NULL || strcmp(unknown, "unknown result code") != 0 ||
        strcmp(z4736_strerror(1000), unknown) != 0 || strcmp(z4736_strerror(INT32_MAX), unknown) != 0) {
        puts("a value that is no code must read \"unknown result code\"");
        failed = 1;
    }
    for (size_t i = 0; i < n; ++i) {
        const char *meaning = z4736_strerror(codes[i].value);
        if (meaning == NULL || meaning[0] == '\0' || strcmp(meaning, unknown) == 0) {
            printf("%s (%d) has no meaning of its own\n", codes[i].name, (int)codes[i].value);
            failed = 1;
            continue;
        }
        for (size_t j = 0; j < i; ++j)
            if (codes[j].value == codes[i].value || strcmp(z4736_strerror(codes[j].value), meaning) == 0) {
                printf("%s and %s share a value or a meaning\n", codes[j].name, codes[i].name);
                failed = 1;
            }
    }
    if (strcmp(z4736_strerror(Z4736_E_IF_MISSING), "the interface does not exist") != 0 ||
        !is_interface_code(Z4736_E_IF_MISSING) || sizeof sized_by_a_code != 24 || Z4736_OK != 0) {
        puts("the codes are not the constants the header lists");
        failed = 1;
    }
    printf("%zu codes, each with its own meaning\n", n);
    return failed;
}
