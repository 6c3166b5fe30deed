/*
 * result_codes_roff TEMPLATE OUTPUT: copies the man page TEMPLATE to OUTPUT
 * and writes the driver library's result codes, from z4736.h, in place of its
 * line MARKER, one tagged paragraph each; a template without that line is an
 * error. The header stays the one list of the codes; the page follows it at
 * every build.
 */
#include "z4736.h"

#include <ctype.h>
#include <stdio.h>
#include <string.h>

struct code {
    int value;
    const char *name;
    const char *meaning;
};

#define CODE_ROW(name, value, meaning) {value, #name, meaning},
static const struct code codes[] = {Z4736_RESULT_CODES(CODE_ROW)};
#undef CODE_ROW

static void write_codes(FILE *out)
{
    for (size_t i = 0; i < sizeof codes / sizeof codes[0]; ++i) {
        if (i > 0)
            fputs(".TP\n", out);
        fprintf(out, ".BR %d \" (%s)\"\n", codes[i].value, codes[i].name);
        /* A sentence: "The interface does not exist." */
        fprintf(out, "%c%s.\n", toupper((unsigned char)codes[i].meaning[0]), codes[i].meaning + 1);
    }
}

static const char marker[] = ".\\\" result codes from z4736.h\n";

int main(int argc, char **argv)
{
    if (argc != 3) {
        fputs("usage: result_codes_roff TEMPLATE OUTPUT\n", stderr);
        return 2;
    }
    FILE *in = fopen(argv[1], "r");
    if (!in) {
        perror(argv[1]);
        return 1;
    }
    FILE *out = fopen(argv[2], "w");
    if (!out) {
        perror(argv[2]);
        fclose(in);
        return 1;
    }
    char line[1024];
    int written = 0;
    while (fgets(line, sizeof line, in)) {
        if (strcmp(line, marker) == 0) {
            write_codes(out);
            written = 1;
        } else {
            fputs(line, out);
        }
    }
    if (!written)
        fprintf(stderr, "%s: no line %s", argv[1], marker);
    const int failed = !written || ferror(in) || fclose(out) != 0;
    fclose(in);
    return failed ? 1 : 0;
}
