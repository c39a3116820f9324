/*
 * cat_entry: writes one entry of an OVK archive to standard output, as it is
 * stored (no line-end conversion), pulling its decoded bytes 64 KiB at a
 * time, and checks its CRC-32.
 *
 *     cat_entry ARCHIVE NAME [CODE_PAGE]
 *
 * NAME is the entry's name without its directory part, spelled in UTF-8;
 * names of entries made on DOS are read in CODE_PAGE (437 by default).
 */
#include <deovk.h>
#include <stdio.h>
#include <string.h>

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) {
        fprintf(stderr, "usage: %s ARCHIVE NAME [CODE_PAGE]\n", argv[0]);
        return 2;
    }
    deovk_options options;
    memset(&options, 0, sizeof options);
    options.struct_size = sizeof options;
    options.code_page = argc == 4 ? argv[3] : "437";

    deovk_archive* archive = NULL;
    int code = deovk_open_ex(argv[1], -1, &options, &archive);
    while (code == DEOVK_OK && (code = deovk_next_entry(archive)) == DEOVK_OK) {
        deovk_entry_info entry;
        entry.struct_size = sizeof entry;
        deovk_get_entry_info(archive, &entry);
        if (strcmp(entry.bare_name, argv[2]) == 0) {
            static char buffer[65536];
            long got;
            while ((got = deovk_read_data(archive, buffer, sizeof buffer)) > 0) {
                if (fwrite(buffer, 1, (size_t)got, stdout) != (size_t)got) {
                    perror("standard output");
                    deovk_free(archive);
                    return 1;
                }
            }
            code = (int)got; /* 0 at the end with the CRC right, else why not */
            break;
        }
    }
    if (code == DEOVK_END) {
        fprintf(stderr, "%s: no entry %s\n", argv[1], argv[2]);
    } else if (code != DEOVK_OK) {
        deovk_error detail;
        detail.struct_size = sizeof detail;
        deovk_last_error(archive, &detail);
        fprintf(stderr, "%s: %s", argv[1], deovk_strerror(code));
        if (detail.offset >= 0) fprintf(stderr, " at byte %lld", (long long)detail.offset);
        fputc('\n', stderr);
    }
    deovk_free(archive);
    return fflush(stdout) == 0 && code == DEOVK_OK ? 0 : 1;
}
