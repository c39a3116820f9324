/*
 * A caller of libdeovk 0.1: built against the header of version 0.1 alone
 * (deovk-0.1.h, kept as it was released) and run with the library of the
 * build, which must serve it as 0.1 did. It walks the demo archive with the
 * 0.1 calls, reads the archive's and each entry's fields with the 0.1
 * structures, tests, reads and extracts each entry into a scratch
 * directory, and fails on any result other than 0.1's.
 *
 *     program_0_1 DEMO.OVK
 */
#define _POSIX_C_SOURCE 200809L /* mkdtemp, openat, unlinkat, fstatat */

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "deovk-0.1.h"

static int failures = 0;

static void expect(int holds, const char* what, const char* entry) {
    if (!holds) {
        fprintf(stderr, "FAIL: %s%s%s\n", entry ? entry : "", entry ? ": " : "", what);
        ++failures;
    }
}

/* What the demo archive holds, in order. */
struct demo_entry {
    const char* name;
    uint32_t original_size;
    uint32_t crc32;
    uint8_t method;
    uint8_t file_type;
};
static const struct demo_entry demo[] = {
    {"STORED.TXT", 27, 0xA7111E07u, 0, DEOVK_TYPE_TEXT},
    {"POEM.TXT", 5551, 0x2B6970F3u, 1, DEOVK_TYPE_TEXT},
    {"TABLE.C", 6565, 0x04EBF27Cu, 2, DEOVK_TYPE_TEXT},
    {"PATTERN.BIN", 50000, 0x0766BE1Bu, 3, DEOVK_TYPE_BINARY},
    {"FIXED.TXT", 5551, 0x2B6970F3u, 4, DEOVK_TYPE_TEXT},
};
enum { demo_count = sizeof demo / sizeof demo[0] };
/* 2026-12-15 09:30:00, packed as DOS stores it. */
static const uint32_t demo_time = (46u << 25) | (12u << 21) | (15u << 16) | (9u << 11) | (30u << 5);

/* Counts the bytes handed over and the line feeds among them. */
struct tally {
    unsigned long bytes;
    unsigned long line_feeds;
};
static int count(const void* data, size_t size, void* user) {
    struct tally* tally = user;
    const unsigned char* bytes = data;
    tally->bytes += size;
    for (size_t i = 0; i < size; ++i) {
        tally->line_feeds += bytes[i] == '\n';
    }
    return 0;
}

static void check_archive_info(deovk_archive* archive) {
    deovk_archive_info info;
    memset(&info, 0xA5, sizeof info);
    info.struct_size = sizeof info - 1;
    expect(deovk_get_archive_info(archive, &info) == DEOVK_ERR_INVALID_ARGUMENT,
           "an archive info one byte short of 0.1's is not refused", NULL);
    info.struct_size = sizeof info;
    expect(deovk_get_archive_info(archive, &info) == DEOVK_OK, "the 0.1 archive info is refused", NULL);
    expect(info.struct_size == sizeof info, "the archive info is not filled to 0.1's size", NULL);
    expect(info.stored_name != NULL && strcmp(info.stored_name, "DEMO.OVK") == 0, "stored name", NULL);
    expect(info.created_dos_time == demo_time, "creation time", NULL);
    expect(info.has_modified_time == 1 && info.modified_dos_time == demo_time, "modification time", NULL);
    expect(info.start_offset == 0, "start offset", NULL);
}

/* Everything the 0.1 calls give for the current entry, which should be
 * expected; extracted under directory. */
static void check_entry(deovk_archive* archive, const struct demo_entry* expected, int directory) {
    const char* name = expected->name;
    deovk_entry_info info;
    memset(&info, 0xA5, sizeof info);
    info.struct_size = sizeof info - 1;
    expect(deovk_get_entry_info(archive, &info) == DEOVK_ERR_INVALID_ARGUMENT,
           "an entry info one byte short of 0.1's is not refused", name);
    info.struct_size = sizeof info;
    if (deovk_get_entry_info(archive, &info) != DEOVK_OK) {
        expect(0, "the 0.1 entry info is refused", name);
        return;
    }
    expect(info.struct_size == sizeof info, "the entry info is not filled to 0.1's size", name);
    expect(strcmp(info.stored_name, name) == 0 && strcmp(info.name, name) == 0 && strcmp(info.bare_name, name) == 0,
           "names", name);
    expect(info.original_size == expected->original_size, "original size", name);
    expect(info.crc32 == expected->crc32, "CRC-32", name);
    expect(info.method == expected->method, "method", name);
    expect(info.file_type == expected->file_type, "file type", name);
    expect(info.host_os == DEOVK_HOST_DOS && info.flags == 0, "host and flags", name);
    expect(info.dos_time == demo_time, "date and time", name);
    expect(info.date_time.year == 2026 && info.date_time.month == 12 && info.date_time.day == 15 &&
               info.date_time.hour == 9 && info.date_time.minute == 30 && info.date_time.second == 0,
           "date and time taken apart", name);
    expect(info.mtime > 0, "seconds since 1970", name);
    expect(info.decodable == DEOVK_OK, "not decodable", name);

    expect(deovk_test_entry(archive) == DEOVK_OK, "test", name);
    struct tally tally = {0, 0};
    expect(deovk_read_entry(archive, count, &tally) == DEOVK_OK, "read", name);
    expect(tally.bytes == info.original_size, "bytes read", name);

    expect(deovk_extract_entry(archive, directory, 0) == DEOVK_OK, "extract", name);
    expect(deovk_extract_entry(archive, directory, 0) == DEOVK_ERR_EXISTS, "extracted over itself", name);
    struct stat file;
    if (fstatat(directory, name, &file, AT_SYMLINK_NOFOLLOW) != 0) {
        expect(0, "no file extracted", name);
        return;
    }
    /* Text gets CR LF line ends; binary data comes out as it is. */
    const unsigned long size = tally.bytes + (info.file_type == DEOVK_TYPE_TEXT ? tally.line_feeds : 0);
    expect(S_ISREG(file.st_mode) && (unsigned long)file.st_size == size, "extracted size", name);
    expect(file.st_mtime == info.mtime, "extracted date", name);
}

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: %s DEMO.OVK\n", argv[0]);
        return 2;
    }
    /* A library of version 0.1's major number, and no older than 0.1. */
    unsigned major = 0, minor = 0, patch = 0;
    expect(sscanf(deovk_version(), "%u.%u.%u", &major, &minor, &patch) == 3 && major == DEOVK_VERSION_MAJOR &&
               minor >= DEOVK_VERSION_MINOR,
           "the library's version is no later 0.x", NULL);

    const char* temporary = getenv("TMPDIR");
    char scratch[4096];
    snprintf(scratch, sizeof scratch, "%s/deovk-0.1-XXXXXX", temporary && *temporary ? temporary : "/tmp");
    if (mkdtemp(scratch) == NULL) {
        perror(scratch);
        return 1;
    }
    const int directory = open(scratch, O_RDONLY | O_DIRECTORY | O_CLOEXEC);

    deovk_archive* archive = NULL;
    int code = deovk_open_path(argv[1], &archive);
    expect(code == DEOVK_OK, deovk_strerror(code), argv[1]);
    int entries = 0;
    if (code == DEOVK_OK) {
        check_archive_info(archive);
        while ((code = deovk_next_entry(archive)) == DEOVK_OK) {
            if (entries < demo_count) {
                check_entry(archive, &demo[entries], directory);
            }
            ++entries;
        }
        expect(code == DEOVK_END, deovk_strerror(code), "after the last entry");
        expect(entries == demo_count, "not five entries", NULL);
        expect(deovk_close(archive) == DEOVK_OK, "close", NULL);
        expect(deovk_next_entry(archive) == DEOVK_ERR_CLOSED, "a closed handle reads on", NULL);
    }
    deovk_free(archive);

    for (int i = 0; i < demo_count; ++i) {
        unlinkat(directory, demo[i].name, 0);
    }
    close(directory);
    expect(rmdir(scratch) == 0, "the scratch directory holds more than the demo's files", NULL);
    if (failures == 0) {
        printf("%d entries served as by 0.1\n", entries);
    }
    return failures == 0 ? 0 : 1;
}
