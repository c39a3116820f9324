/* A C99 program on libdeovk.a: lists and tests every entry of the archive
 * named, and fails when any entry fails or the entries do not end well. */
#include <stdio.h>

#include "deovk.h"

int main(int argc, char** argv) {
    deovk_archive* archive = NULL;
    int code = DEOVK_ERR_INVALID_ARGUMENT;
    int failures = 0;
    if (argc == 2) {
        code = deovk_open_path(argv[1], &archive);
    }
    while (code == DEOVK_OK && (code = deovk_next_entry(archive)) == DEOVK_OK) {
        deovk_entry_info entry;
        entry.struct_size = sizeof entry;
        deovk_get_entry_info(archive, &entry);
        const int tested = deovk_test_entry(archive);
        printf("%-12s %10lu %s\n", entry.name, (unsigned long)entry.original_size, deovk_strerror(tested));
        failures += tested != DEOVK_OK;
    }
    deovk_free(archive);
    if (code != DEOVK_END) {
        fprintf(stderr, "%s\n", deovk_strerror(code));
        return 1;
    }
    return failures == 0 ? 0 : 1;
}
