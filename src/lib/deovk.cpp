// The C calls of libdeovk (include/deovk.h).
#include "deovk.h"

extern "C" {

const char* deovk_version(void) { return "0.1.0"; }

const char* deovk_strerror(int) { return "Unknown error"; }

int deovk_open_path(const char*, deovk_archive** archive) {
    if (archive != nullptr) {
        *archive = nullptr;
    }
    return DEOVK_ERR_CANNOT_OPEN;
}

int deovk_open_fd(int, deovk_archive** archive) { return deovk_open_path(nullptr, archive); }
int deovk_get_archive_info(deovk_archive*, deovk_archive_info*) { return DEOVK_ERR_INVALID_ARGUMENT; }
int deovk_next_entry(deovk_archive*) { return DEOVK_ERR_INVALID_ARGUMENT; }
int deovk_get_entry_info(deovk_archive*, deovk_entry_info*) { return DEOVK_ERR_INVALID_ARGUMENT; }
int deovk_test_entry(deovk_archive*) { return DEOVK_ERR_INVALID_ARGUMENT; }
int deovk_read_entry(deovk_archive*, deovk_data_callback, void*) { return DEOVK_ERR_INVALID_ARGUMENT; }
int deovk_extract_entry(deovk_archive*, int, unsigned) { return DEOVK_ERR_INVALID_ARGUMENT; }
int deovk_close(deovk_archive*) { return DEOVK_ERR_INVALID_ARGUMENT; }
void deovk_free(deovk_archive*) {}

}
