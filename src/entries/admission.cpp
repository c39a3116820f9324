/*
 * Turns an entry's header into a refusal by tests that return at the first hit, so an encrypted
 * entry with too new a minimum version reports version, not encrypted.
 */
#include "entries/admission.h"

Refusal refusal_of(const HeaderInfo& header) {
    if (header.min_version > newest_min_version) {
        return Refusal::version;
    }
    if (header.has_flag(flag_encrypted)) {
        return Refusal::encrypted;
    }
    if (header.method > last_known_method ||
        (header.method == method_fixed_codes && header.archiver_version == writer_without_method_4)) {
        return Refusal::method;
    }
    if (header.file_type != file_type_binary && header.file_type != file_type_text) {
        return Refusal::file_type;
    }
    return Refusal::none;
}
