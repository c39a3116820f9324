"""The C declarations of libdeovk that the package uses, and the library.

The package binds in cffi's ABI mode: the declarations below are parsed when
the package is imported and the shared library is loaded with dlopen, so the
package is pure Python and needs no compiler to install. The layouts must
match include/deovk.h; the tests check them against the header with the C
compiler.

The library loaded is the file named by the environment variable
DEOVK_LIBRARY when it is set (a build tree's libdeovk.so, say), otherwise
libdeovk.so.0 as the dynamic loader finds it.
"""
from __future__ import annotations

import os

import cffi

ffi = cffi.FFI()
ffi.cdef(
    """
    typedef struct deovk_archive deovk_archive;

    typedef struct deovk_archive_info {
        size_t struct_size;
        const char* stored_name;
        uint8_t archiver_version;
        uint8_t min_version;
        uint8_t host_os;
        uint8_t flags;
        uint32_t created_dos_time;
        uint32_t modified_dos_time;
        int has_modified_time;
        int64_t start_offset;
    } deovk_archive_info;

    typedef struct deovk_date_time {
        unsigned year;
        unsigned month;
        unsigned day;
        unsigned hour;
        unsigned minute;
        unsigned second;
    } deovk_date_time;

    typedef struct deovk_entry_info {
        size_t struct_size;
        const char* stored_name;
        const char* name;
        const char* bare_name;
        uint32_t original_size;
        uint32_t compressed_size;
        uint32_t crc32;
        uint8_t method;
        uint8_t file_type;
        uint8_t host_os;
        uint8_t flags;
        uint8_t archiver_version;
        uint8_t min_version;
        uint16_t file_mode;
        uint32_t dos_time;
        deovk_date_time date_time;
        int64_t mtime;
        int decodable;
    } deovk_entry_info;

    typedef struct deovk_progress {
        size_t struct_size;
        uint64_t entry_done;
        uint64_t entry_expected;
        uint64_t archive_done;
        uint64_t archive_expected;
    } deovk_progress;

    typedef int (*deovk_progress_callback)(const deovk_progress* progress, void* user);

    typedef struct deovk_options {
        size_t struct_size;
        const char* code_page;
        deovk_progress_callback progress;
        void* progress_user;
    } deovk_options;

    typedef struct deovk_error {
        size_t struct_size;
        int code;
        int system_error;
        int64_t offset;
    } deovk_error;

    typedef struct deovk_entry_result {
        size_t struct_size;
        const deovk_entry_info* entry;
        int code;
    } deovk_entry_result;

    typedef int (*deovk_entry_callback)(const deovk_entry_result* result, void* user);

    const char* deovk_version(void);
    unsigned deovk_version_number(void);
    const char* deovk_strerror(int code);
    int deovk_open_ex(const char* path, int fd, const deovk_options* options, deovk_archive** archive);
    int deovk_get_archive_info(deovk_archive* archive, deovk_archive_info* info);
    int deovk_next_entry(deovk_archive* archive);
    int deovk_get_entry_info(deovk_archive* archive, deovk_entry_info* info);
    int deovk_test_entry(deovk_archive* archive);
    int deovk_extract_entry(deovk_archive* archive, int dirfd, unsigned flags);
    int deovk_last_error(deovk_archive* archive, deovk_error* detail);
    long deovk_read_data(deovk_archive* archive, void* buffer, size_t size);
    int deovk_test_all(deovk_archive* archive, unsigned threads, deovk_entry_callback on_entry, void* user);
    int deovk_extract_all(deovk_archive* archive, int dirfd, unsigned flags, unsigned threads,
                          deovk_entry_callback on_entry, void* user);
    int deovk_close(deovk_archive* archive);
    void deovk_free(deovk_archive* archive);
    """
)

# The codes and flags of deovk.h that the package uses.
OK = 0
END = 1
ERR_CRC = -12
ERR_ENTRIES = -22
EXTRACT_PATHS = 0x1
AT_FDCWD = -100

# The oldest library with every call above: 0.2.0.
REQUIRED_VERSION_NUMBER = 200
LIBRARY_ENVIRONMENT_VARIABLE = "DEOVK_LIBRARY"


def _load() -> object:
    path = os.environ.get(LIBRARY_ENVIRONMENT_VARIABLE) or "libdeovk.so.0"
    library = ffi.dlopen(path)
    number = library.deovk_version_number()
    if number // 10000 != REQUIRED_VERSION_NUMBER // 10000 or number < REQUIRED_VERSION_NUMBER:
        found = ffi.string(library.deovk_version()).decode()
        raise ImportError(f"deovk needs libdeovk 0.2 or a later 0.x; {path} is {found}")
    return library


lib = _load()
