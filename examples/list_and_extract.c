/*
 * list_and_extract: lists the entries of an OVK archive and extracts each
 * one into a directory, through libdeovk.
 *
 *     list_and_extract ARCHIVE [DIRECTORY]
 *
 * Prints a line per entry (size, date, name, and what extracting it came
 * to) and exits with 0 when every entry was extracted whole, 1 otherwise.
 * DIRECTORY (the current one by default) must exist; entries are created
 * under their bare names, and no existing file is ever replaced.
 *
 * Build it against the installed library:
 *     cc list_and_extract.c $(pkg-config --cflags --libs deovk)
 */
#define _POSIX_C_SOURCE 200809L /* open's O_DIRECTORY and O_CLOEXEC */

#include <deovk.h>

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        fprintf(stderr, "usage: %s ARCHIVE [DIRECTORY]\n", argv[0]);
        return 2;
    }
    const char* directory = argc == 3 ? argv[2] : ".";
    int directory_fd = open(directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory_fd < 0) {
        perror(directory);
        return 1;
    }

    deovk_archive* archive = NULL;
    int code = deovk_open_path(argv[1], &archive);
    if (code != DEOVK_OK) {
        fprintf(stderr, "%s: %s\n", argv[1], deovk_strerror(code));
        close(directory_fd);
        return 1;
    }

    int entries = 0;
    int failed = 0;
    while ((code = deovk_next_entry(archive)) == DEOVK_OK) {
        deovk_entry_info entry;
        entry.struct_size = sizeof entry;
        deovk_get_entry_info(archive, &entry);
        const int extracted = deovk_extract_entry(archive, directory_fd, 0);
        printf("%10lu  %04u-%02u-%02u %02u:%02u  %-12s  %s\n", (unsigned long)entry.original_size,
               entry.date_time.year, entry.date_time.month, entry.date_time.day, entry.date_time.hour,
               entry.date_time.minute, entry.bare_name,
               extracted == DEOVK_OK ? "extracted" : deovk_strerror(extracted));
        ++entries;
        if (extracted != DEOVK_OK) {
            ++failed;
        }
    }
    /* DEOVK_END is the archive's end marker; anything else is a damaged
     * archive, whose later entries cannot be reached. */
    const int damaged = code != DEOVK_END;
    if (damaged) {
        fprintf(stderr, "%s: %s\n", argv[1], deovk_strerror(code));
    }
    printf("%d entries, %d not extracted\n", entries, failed);
    deovk_free(archive);
    close(directory_fd);
    return failed == 0 && !damaged ? 0 : 1;
}
