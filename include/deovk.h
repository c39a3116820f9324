/*
 * libdeovk: reading OVK archives from C and C++.
 *
 * The library lists, tests and extracts the entries of an OVK archive, with
 * the same decoders, checks and safety rules as the deovk command:
 *
 *     deovk_archive* archive = NULL;
 *     int code = deovk_open_path("backup.ovk", &archive);
 *     while (code == DEOVK_OK && (code = deovk_next_entry(archive)) == DEOVK_OK) {
 *         deovk_entry_info entry;
 *         entry.struct_size = sizeof entry;
 *         deovk_get_entry_info(archive, &entry);
 *         printf("%s %s\n", entry.name, deovk_strerror(deovk_test_entry(archive)));
 *     }
 *     if (code != DEOVK_END) fprintf(stderr, "%s\n", deovk_strerror(code));
 *     deovk_free(archive);
 *
 * Conventions
 *  - Every call that can fail returns an int: DEOVK_OK (0), DEOVK_END (1,
 *    from deovk_next_entry only) or one of the negative DEOVK_ERR_* codes.
 *    deovk_strerror gives the text of any of them.
 *  - A call given a NULL handle or a NULL pointer it needs returns
 *    DEOVK_ERR_INVALID_ARGUMENT; a call made in the wrong state returns an
 *    error code. No call crashes on misuse of a handle that deovk_free has
 *    not released.
 *  - The library never prints, never ends the process and never changes
 *    process-wide state (signal dispositions, locale, handlers). Running out
 *    of memory is DEOVK_ERR_NO_MEMORY. Writing past a file-size limit
 *    raises SIGXFSZ as for any program; a process that ignores that signal
 *    gets DEOVK_ERR_WRITE instead.
 *  - Threads: a handle is used by one thread at a time; distinct handles may
 *    be used on distinct threads at the same time.
 *  - A callback may not use the handle whose call called it: any call on that
 *    handle returns DEOVK_ERR_BUSY, except deovk_free, which releases the
 *    handle once the running call has returned. Other handles may be used.
 *  - Names of entries made on DOS are read in a DOS code page and spelled in
 *    UTF-8, as the deovk command does: the one deovk_open_ex is given, or
 *    else code page 437 unless the environment variable DEOVK_CODEPAGE names
 *    another ("850", "KOI8-R", or "raw" for the bytes as stored). The
 *    variable is read when a handle is opened; through it, a code page the
 *    host does not know keeps names as stored. Each handle has its own.
 */
#ifndef DEOVK_H
#define DEOVK_H

#include <stddef.h>
#include <stdint.h>

/* The version of this header: DEOVK_VERSION_MAJOR, _MINOR and _PATCH,
 * DEOVK_VERSION_NUMBER and DEOVK_VERSION_STRING. deovk_version() and
 * deovk_version_number() give that of the library. */
#include "deovk_version.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The calls of the library, the only names it exports. */
#if defined(__GNUC__) || defined(__clang__)
#define DEOVK_API __attribute__((visibility("default")))
#else
#define DEOVK_API
#endif

/* What a call came to. Errors are negative; new codes may be added. */
enum deovk_code {
    DEOVK_OK = 0,
    DEOVK_END = 1,                          /* deovk_next_entry: no more entries */
    DEOVK_ERR_INVALID_ARGUMENT = -1,        /* a NULL handle or pointer, a bad flag or descriptor */
    DEOVK_ERR_NO_ENTRY = -2,                /* no current entry: deovk_next_entry not called, or at the end */
    DEOVK_ERR_CLOSED = -3,                  /* the handle was closed by deovk_close */
    DEOVK_ERR_NO_MEMORY = -4,               /* memory ran out */
    DEOVK_ERR_CANNOT_OPEN = -5,             /* the archive cannot be opened */
    DEOVK_ERR_NOT_AN_ARCHIVE = -6,          /* no archive header in the file */
    DEOVK_ERR_INVALID_COMMENT_HEADER = -7,  /* the archive begins with its end marker */
    DEOVK_ERR_BAD_HEADER = -8,              /* a header without its id, or longer than 2,600 bytes */
    DEOVK_ERR_HEADER_CRC = -9,              /* a header whose CRC does not match */
    DEOVK_ERR_READ = -10,                   /* the archive ended early or could not be read */
    DEOVK_ERR_BAD_HUFFMAN_CODE = -11,       /* compressed data whose codes cannot decode */
    DEOVK_ERR_CRC = -12,                    /* decoded data whose CRC-32 does not match the entry's */
    DEOVK_ERR_ENCRYPTED = -13,              /* the entry is password encrypted */
    DEOVK_ERR_UNSUPPORTED = -14,            /* the entry's version, method or file type is unknown */
    DEOVK_ERR_EXISTS = -15,                 /* extracting: a directory entry of that name exists */
    DEOVK_ERR_UNSAFE_NAME = -16,            /* extracting: the name would leave the directory */
    DEOVK_ERR_CANNOT_CREATE = -17,          /* extracting: the file cannot be created */
    DEOVK_ERR_WRITE = -18,                  /* extracting: the file could not be stored whole */
    DEOVK_ERR_CANCELLED = -19,              /* the callback of deovk_read_entry returned non-zero */
    DEOVK_ERR_BUSY = -20,                   /* a call made on the handle from within its own callback */
    DEOVK_ERR_CODE_PAGE = -21,              /* deovk_open_ex: a code page the host does not know */
    DEOVK_ERR_ENTRIES = -22                 /* deovk_test_all, deovk_extract_all: some entries failed */
};

/* An open archive. Opaque; made by deovk_open_path or deovk_open_fd. */
typedef struct deovk_archive deovk_archive;

/*
 * The fields of the archive's main header, as deovk_get_archive_info fills
 * them. The caller sets struct_size to sizeof(deovk_archive_info) first;
 * fields added in later versions go at the end and are filled only for
 * callers whose struct_size covers them. On return struct_size is the
 * number of bytes the library filled: the smaller of the caller's
 * structure and the library's; bytes beyond it are left as they were. A
 * struct_size below the structure's size in version 0.1 gives
 * DEOVK_ERR_INVALID_ARGUMENT.
 */
typedef struct deovk_archive_info {
    size_t struct_size;
    /* The archive's name as stored in its main header. Valid until
     * deovk_close or deovk_free. */
    const char* stored_name;
    uint8_t archiver_version;    /* version of the writer that made the archive */
    uint8_t min_version;         /* version needed to read it */
    uint8_t host_os;             /* 0: DOS */
    uint8_t flags;               /* the header's flag bits (DEOVK_FLAG_*) */
    uint32_t created_dos_time;   /* packed DOS date and time of creation */
    /* Packed DOS date and time of the last change; stored only by writers
     * of version 6 and later (has_modified_time 1), else 0. */
    uint32_t modified_dos_time;
    int has_modified_time;
    int64_t start_offset;        /* where the main header lies in the file */
} deovk_archive_info;

/* Bits of the flags fields. */
#define DEOVK_FLAG_ENCRYPTED 0x01u
#define DEOVK_FLAG_SLASH_NAMES 0x10u  /* names were stored with '/'; the library shows '\' */

/* Host systems (host_os fields). */
#define DEOVK_HOST_DOS 0

/* File types (file_type field). */
#define DEOVK_TYPE_BINARY 0
#define DEOVK_TYPE_TEXT 1

/* A packed DOS date and time taken apart, fields as stored (unchecked). */
typedef struct deovk_date_time {
    unsigned year;    /* 1980 to 2107 */
    unsigned month;   /* 1 to 12 when valid */
    unsigned day;     /* 1 to 31 when valid */
    unsigned hour;
    unsigned minute;
    unsigned second;  /* even, 0 to 62 */
} deovk_date_time;

/*
 * The fields of the current entry, as deovk_get_entry_info fills them.
 * The caller sets struct_size to sizeof(deovk_entry_info) first; fields
 * added in later versions go at the end and are filled only for callers
 * whose struct_size covers them, as for deovk_archive_info. The strings
 * are valid until the next deovk_next_entry, deovk_close or deovk_free on
 * the handle.
 */
typedef struct deovk_entry_info {
    size_t struct_size;
    /* The name as stored, with its directory part; '\' separates
     * directories (names stored with '/' are shown with '\'), and names of
     * entries from other hosts than DOS have bit 7 cleared. */
    const char* stored_name;
    /* The host's spelling of stored_name: for entries made on DOS, carried
     * out of the DOS code page into UTF-8; other names as stored. This is
     * the name that deovk_extract_entry with DEOVK_EXTRACT_PATHS creates,
     * except that for entries of other hosts it upper-cases a to z. */
    const char* name;
    /* The host's spelling of the name without its stored directory part:
     * what the deovk command lists, and what deovk_extract_entry creates
     * without DEOVK_EXTRACT_PATHS (with the same upper-casing). */
    const char* bare_name;
    uint32_t original_size;      /* size of the decoded data */
    uint32_t compressed_size;    /* size of the stored data */
    uint32_t crc32;              /* CRC-32 of the decoded data, as stored */
    uint8_t method;              /* 0 stored, 1 to 3 LZ with Huffman codes, 4 LZ with fixed codes */
    uint8_t file_type;           /* DEOVK_TYPE_BINARY, DEOVK_TYPE_TEXT or another stored value */
    uint8_t host_os;             /* 0 (DEOVK_HOST_DOS) or the number of another host */
    uint8_t flags;               /* the header's flag bits (DEOVK_FLAG_*) */
    uint8_t archiver_version;
    uint8_t min_version;
    /* DOS attribute bits for entries made on DOS (0x01 read-only, 0x02
     * hidden, 0x04 system, 0x20 archive), the stored mode for others. */
    uint16_t file_mode;
    uint32_t dos_time;           /* packed DOS date and time, local time */
    deovk_date_time date_time;   /* dos_time taken apart */
    /* dos_time as seconds since 1970-01-01 UTC (a time_t), read as local
     * time; -1 when dos_time names no valid date or time. */
    int64_t mtime;
    /* DEOVK_OK when the library can decode the entry, else why not:
     * DEOVK_ERR_UNSUPPORTED or DEOVK_ERR_ENCRYPTED. */
    int decodable;
} deovk_entry_info;

/* Receives decoded bytes (deovk_read_entry): size bytes at data, and the
 * caller's user pointer. Returns 0 to go on; anything else cancels. */
typedef int (*deovk_data_callback)(const void* data, size_t size, void* user);

/* Flags of deovk_extract_entry. */
#define DEOVK_EXTRACT_PATHS 0x1u  /* create the entry under its stored path, not its bare name */

/* The library's version as text, "MAJOR.MINOR.PATCH"; never NULL. */
DEOVK_API const char* deovk_version(void);

/*
 * The library's version as MAJOR * 10000 + MINOR * 100 + PATCH, the form
 * of DEOVK_VERSION_NUMBER. A library of the header's major version whose
 * number is at least the header's has every call, code, flag and field
 * the header names. Since 0.2.0.
 */
DEOVK_API unsigned deovk_version_number(void);

/* A short English text for a code returned by any call; never NULL (an
 * unknown code gives "Unknown error"). The text is static. */
DEOVK_API const char* deovk_strerror(int code);

/*
 * Opens the archive at path (the name as given: no extension is added and
 * case is not folded), finds its main header (data of up to 25,000 bytes
 * may stand in front of it) and reads it. On success *archive receives a new
 * handle, positioned before the first entry; on failure *archive is set to
 * NULL (when archive is not NULL) and the code says why:
 * DEOVK_ERR_CANNOT_OPEN, DEOVK_ERR_NOT_AN_ARCHIVE,
 * DEOVK_ERR_INVALID_COMMENT_HEADER, DEOVK_ERR_BAD_HEADER,
 * DEOVK_ERR_HEADER_CRC, DEOVK_ERR_READ, DEOVK_ERR_NO_MEMORY.
 */
DEOVK_API int deovk_open_path(const char* path, deovk_archive** archive);

/*
 * As deovk_open_path, on the file open at fd, which must be readable and
 * seekable (a pipe or a terminal gives DEOVK_ERR_INVALID_ARGUMENT). The
 * library reads through a duplicate of fd (dup), at positions of its own:
 * it never moves or uses fd's file offset, so several handles may be opened
 * on one descriptor and the caller may move its offset at any time. It
 * never closes fd itself; the caller may close fd at once.
 */
DEOVK_API int deovk_open_fd(int fd, deovk_archive** archive);

/* Fills *info with the fields of the main header. */
DEOVK_API int deovk_get_archive_info(deovk_archive* archive, deovk_archive_info* info);

/*
 * Moves to the next entry: DEOVK_OK when there is one, DEOVK_END at the
 * archive's end marker, or an error (DEOVK_ERR_BAD_HEADER,
 * DEOVK_ERR_HEADER_CRC, DEOVK_ERR_READ). The current entry's data need not
 * have been read: the next header is read where the last decoding of the
 * entry that ran to its end (CRC right or wrong) stopped, as the deovk
 * command reads on, or else right after its stored size. The two are the
 * same place in an archive that is not damaged.
 * After DEOVK_END or a header error there is no current entry, and every
 * later call of deovk_next_entry gives the same code.
 */
DEOVK_API int deovk_next_entry(deovk_archive* archive);

/* Fills *info with the fields of the current entry. */
DEOVK_API int deovk_get_entry_info(deovk_archive* archive, deovk_entry_info* info);

/*
 * Decodes the current entry and checks its CRC-32: DEOVK_OK, DEOVK_ERR_CRC,
 * or an error that kept it from being decoded (DEOVK_ERR_ENCRYPTED,
 * DEOVK_ERR_UNSUPPORTED, DEOVK_ERR_BAD_HUFFMAN_CODE, DEOVK_ERR_READ,
 * DEOVK_ERR_NO_MEMORY). An entry may be decoded any number of times, by
 * any of the decoding calls, before the next deovk_next_entry.
 */
DEOVK_API int deovk_test_entry(deovk_archive* archive);

/*
 * Decodes the current entry and hands its bytes to callback in order, in
 * blocks of up to 26,624 bytes, unchanged (no line-end conversion): for a
 * stored entry its compressed_size stored bytes, for the others
 * original_size bytes, or a few more when damaged data ends in a match
 * that runs past that size, as the deovk command writes them. The results
 * are those of deovk_test_entry; DEOVK_ERR_CRC comes after every byte has
 * been handed over. A callback that returns non-zero ends the
 * decoding at once with DEOVK_ERR_CANCELLED.
 */
DEOVK_API int deovk_read_entry(deovk_archive* archive, deovk_data_callback callback, void* user);

/*
 * Decodes the current entry into a new file in the directory open at dirfd
 * (or AT_FDCWD), as the deovk command's E (flags 0: the bare name) or X
 * (DEOVK_EXTRACT_PATHS: the stored path) does:
 *  - The name is entry_info's bare_name or name, upper-cased (a to z) for
 *    entries of other hosts than DOS. A name that begins with '\' or '/',
 *    holds ':' or a ".." component is refused: DEOVK_ERR_UNSAFE_NAME.
 *  - Directories are never created: each directory of the path must exist
 *    below dirfd (as spelled, or else a name that differs only in ASCII
 *    case), and is opened without following a symbolic link: no symbolic
 *    link is followed anywhere in the path of the file created. Otherwise
 *    DEOVK_ERR_CANNOT_CREATE.
 *  - A file is never replaced: when any directory entry of that name
 *    exists (a file, a directory, a symbolic link, also one whose name
 *    differs only in ASCII case, made by anyone at any time) the result is
 *    DEOVK_ERR_EXISTS. The file is created exclusively, never through a
 *    symbolic link. In a directory that cannot be listed (write and search
 *    permission without read permission), a name in another case cannot
 *    be ruled out: DEOVK_ERR_CANNOT_CREATE.
 *  - Text entries (file type 1) are stored with CR LF line ends, and those
 *    of other hosts with bit 7 of each byte cleared; others byte for byte.
 *  - The file gets the entry's date and time, and for entries made on DOS
 *    its read-only attribute (no write permission), through the open file.
 *  - A file of which nothing reached the disk, because decoding or a write
 *    failed, is removed; one with bytes keeps them. DEOVK_ERR_CRC leaves
 *    the whole file.
 * Results: those of deovk_test_entry, and DEOVK_ERR_INVALID_ARGUMENT (an
 * unknown flag, or dirfd is no open directory), DEOVK_ERR_UNSAFE_NAME,
 * DEOVK_ERR_EXISTS, DEOVK_ERR_CANNOT_CREATE, DEOVK_ERR_WRITE.
 */
DEOVK_API int deovk_extract_entry(deovk_archive* archive, int dirfd, unsigned flags);

/* ---------------------------------------------------------------------
 * Added in 0.2
 */

/* How far decoding has come, as a progress callback sees it. */
typedef struct deovk_progress {
    size_t struct_size;          /* the bytes of this struct the library filled */
    uint64_t entry_done;         /* decoded bytes of the current entry so far */
    uint64_t entry_expected;     /* the entry's original_size */
    /* Bytes of the archive file passed: up to the current entry's data,
     * and within it in the share of its decoded bytes; the file's size. */
    uint64_t archive_done;
    uint64_t archive_expected;
} deovk_progress;

/* Called on the calling thread as decoding goes on: when an entry starts
 * and before each block of its bytes (at least every 26,624 decoded bytes).
 * Returns 0 to go on; anything else cancels the call that decodes, which
 * returns DEOVK_ERR_CANCELLED. The struct is valid during the call. */
typedef int (*deovk_progress_callback)(const deovk_progress* progress, void* user);

/*
 * Options of deovk_open_ex. The caller sets struct_size to
 * sizeof(deovk_options); fields added later go at the end, and a zero field
 * means the default.
 */
typedef struct deovk_options {
    size_t struct_size;
    /* The DOS code page that names of entries made on DOS are read in:
     * "437", "850" (any DOS code page by number), a name iconv(3) knows such
     * as "KOI8-R", or "raw" for the bytes as stored. NULL: as deovk_open_path
     * (DEOVK_CODEPAGE, else 437). One the host does not know fails the open
     * with DEOVK_ERR_CODE_PAGE. The text need not outlive the call. */
    const char* code_page;
    /* Told of progress by every call that decodes on the handle (test,
     * read, extract, and the whole-archive calls); NULL: no progress. */
    deovk_progress_callback progress;
    void* progress_user;
} deovk_options;

/*
 * As deovk_open_path (path not NULL, fd then ignored) or deovk_open_fd
 * (path NULL and fd an open descriptor), with options; options may be NULL
 * for the defaults. A struct_size below that of the 0.2 struct gives
 * DEOVK_ERR_INVALID_ARGUMENT.
 */
DEOVK_API int deovk_open_ex(const char* path, int fd, const deovk_options* options, deovk_archive** archive);

/* What the handle's last failed call came to. */
typedef struct deovk_error {
    size_t struct_size;     /* set by the caller; on return the bytes filled */
    int code;               /* its code; DEOVK_OK when no call failed since the open */
    /* The errno of the host's failure behind it (opening, reading,
     * creating or writing a file), else 0. */
    int system_error;
    /* Where in the archive file the damage was found (a header, or where
     * decoding stopped in an entry's data), else -1. */
    int64_t offset;
} deovk_error;

/* Fills *detail with the handle's last failure: DEOVK_OK, or
 * DEOVK_ERR_INVALID_ARGUMENT for a NULL pointer or a struct_size below the
 * 0.2 struct. Works on a closed handle too, and from a callback. */
DEOVK_API int deovk_last_error(deovk_archive* archive, deovk_error* detail);

/*
 * Reads the current entry's decoded data into buffer, up to size bytes, in
 * order, as deovk_read_entry hands them (unchanged, no line-end
 * conversion). Returns the number of bytes read (1 to size), 0 once every
 * byte has been read and its CRC-32 matched, or a negative code: the read
 * that would return 0 returns DEOVK_ERR_CRC instead when the CRC does not
 * match; a damaged entry gives the error where decoding met it, after the
 * bytes before it. Each call goes on where the last one stopped; any other
 * decoding call on the entry, or deovk_next_entry, starts over. size 0
 * reads nothing and returns 0. Pulls of any size give the
 * same bytes and result as deovk_read_entry.
 */
DEOVK_API long deovk_read_data(deovk_archive* archive, void* buffer, size_t size);

/* One entry's outcome in deovk_test_all and deovk_extract_all. */
typedef struct deovk_entry_result {
    size_t struct_size;             /* the bytes of this struct the library filled */
    const deovk_entry_info* entry;  /* its fields, as deovk_get_entry_info gives them */
    /* What deovk_test_entry or deovk_extract_entry would have returned. */
    int code;
} deovk_entry_result;

/* Told of each entry's outcome, in archive order, on the calling thread.
 * Returns 0 to go on; anything else cancels (DEOVK_ERR_CANCELLED). The
 * struct and what it points to are valid during the call. */
typedef int (*deovk_entry_callback)(const deovk_entry_result* result, void* user);

/*
 * Tests every entry from the handle's position (the entries deovk_next_entry
 * has not yet reached) to the end, decoding on `threads` threads (0: the
 * processors the process may use; 1: one by one, here; more start only once
 * the entries met hold enough work to repay them and the entries read
 * ahead give them work to share), with the results of
 * deovk_test_entry on each, entry after entry, whatever the number of
 * threads. on_entry (NULL: none) is told of each. Returns DEOVK_OK when
 * every entry passed, DEOVK_ERR_ENTRIES when the end was reached but some
 * entry did not, or the failure that ended the pass early (a damaged
 * header, a damaged entry's error, DEOVK_ERR_CANCELLED...). Afterwards there
 * is no current entry, and deovk_next_entry gives DEOVK_END, or the code that
 * ended the pass.
 */
DEOVK_API int deovk_test_all(deovk_archive* archive, unsigned threads, deovk_entry_callback on_entry, void* user);

/* As deovk_test_all, extracting each entry under dirfd as
 * deovk_extract_entry does with flags. Threads beyond the calling one start
 * as for deovk_test_all. With neither
 * on_entry nor a progress callback, nothing can watch the directory while
 * the call runs, so the files of entries ahead may be made (in archive
 * order) and written before the entries before them are done with; a file
 * whose entry the call does not reach is removed again. */
DEOVK_API int deovk_extract_all(deovk_archive* archive, int dirfd, unsigned flags, unsigned threads,
                                deovk_entry_callback on_entry, void* user);

/*
 * Closes the archive file. The handle stays valid and closed: every later
 * call but deovk_free returns DEOVK_ERR_CLOSED (deovk_close again
 * included). Returns DEOVK_OK.
 */
DEOVK_API int deovk_close(deovk_archive* archive);

/* Releases the handle, closing it first when it is open. NULL is
 * accepted and does nothing. */
DEOVK_API void deovk_free(deovk_archive* archive);

#ifdef __cplusplus
}
#endif

#endif /* DEOVK_H */
