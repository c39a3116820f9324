// The calls the web module's worker makes: libdeovk's C calls on an archive
// in the worker's file system, with each entry's fields, listing columns
// and verdicts handed over as JSON in the texts the program prints.
#include <emscripten/emscripten.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "deovk.h"
#include "entries/admission.h"
#include "entries/output_sink.h"
#include "entries/test_extract.h"
#include "front/command_line.h"
#include "front/console_report.h"
#include "front/messages.h"
#include "front/run.h"
#include "host/host.h"
#include "host/text_mode.h"
#include "lib/archive_handle.h"
#include "lib/result_codes.h"

namespace {

// The worker's handlers, which post what they are told to the page.
EM_JS(int, web_progress, (double entry_done, double entry_expected, double archive_done, double archive_expected),
      { return Module.onProgress(entry_done, entry_expected, archive_done, archive_expected); });
EM_JS(int, web_entry_result, (int index, int code, const char* verdict),
      { return Module.onEntryResult(index, code, UTF8ToString(verdict)); });

// One archive the worker opened: the library's handle, the current entry's
// index, and the JSON text last handed over.
struct WebArchive {
    std::string path;
    std::string code_page;
    deovk_archive* handle = nullptr;
    int entry_index = -1;  // the current entry; -1 before the first
    int tested = 0;        // entries told of by the test under way
    std::string json;
    std::vector<unsigned char> decoded;  // what deovk_web_read_extracted converts

    ~WebArchive() { deovk_free(handle); }
};

// Appends text to json as a JSON string; bytes that are no UTF-8 are the
// module's to mend (it reads the JSON as UTF-8).
void append_string(std::string& json, const char* text) {
    json += '"';
    for (const char* p = text; *p != '\0'; ++p) {
        const auto byte = static_cast<unsigned char>(*p);
        if (byte == '"' || byte == '\\') {
            json += '\\';
            json += static_cast<char>(byte);
        } else if (byte < 0x20 || byte == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
            json += escaped;
        } else {
            json += static_cast<char>(byte);
        }
    }
    json += '"';
}

void append_field(std::string& json, const char* name) {
    if (json.back() != '{') {
        json += ',';
    }
    append_string(json, name);
    json += ':';
}

void append_text(std::string& json, const char* name, const char* text) {
    append_field(json, name);
    append_string(json, text);
}

void append_number(std::string& json, const char* name, double value) {
    append_field(json, name);
    char number[32];
    std::snprintf(number, sizeof number, "%.17g", value);
    json += number;
}

// The Status behind a library code, for the program's message of it.
Status status_of_code(int code) {
    for (int value = 0; value <= static_cast<int>(Status::suspended); ++value) {
        const auto status = static_cast<Status>(value);
        if (status != Status::ok && code_of(status) == code) {
            return status;
        }
    }
    return Status::ok;
}

// The program's text for the outcome of the entry whose header is given.
std::string verdict_of(const HeaderInfo& header, int code) {
    switch (code) {
        case DEOVK_OK:
            return verdict_text(true);
        case DEOVK_ERR_CRC:
            return verdict_text(false);
        case DEOVK_ERR_UNSUPPORTED:
        case DEOVK_ERR_ENCRYPTED:
            return refusal_text(header, refusal_of(header));
        default:
            return message_of(status_of_code(code));
    }
}

int report_progress(const deovk_progress* progress, void*) {
    return web_progress(static_cast<double>(progress->entry_done), static_cast<double>(progress->entry_expected),
                        static_cast<double>(progress->archive_done),
                        static_cast<double>(progress->archive_expected));
}

int report_entry(const deovk_entry_result* result, void* user) {
    auto* archive = static_cast<WebArchive*>(user);
    const std::string verdict = verdict_of(archive->handle->pass.reader.header, result->code);
    return web_entry_result(archive->tested++, result->code, verdict.c_str());
}

// Opens the archive anew, before its first entry.
int reopen(WebArchive& archive) {
    deovk_free(archive.handle);
    archive.handle = nullptr;
    archive.entry_index = -1;
    deovk_options options{};
    options.struct_size = sizeof options;
    options.code_page = archive.code_page.empty() ? nullptr : archive.code_page.c_str();
    options.progress = report_progress;
    return deovk_open_ex(archive.path.c_str(), -1, &options, &archive.handle);
}

}  // namespace

extern "C" {

// Opens the archive at path, names of DOS entries read in code_page ("" for
// the default): a new WebArchive in *opened, or the library's error code.
EMSCRIPTEN_KEEPALIVE int deovk_web_open(const char* path, const char* code_page, WebArchive** opened) {
    *opened = nullptr;
    auto archive = std::unique_ptr<WebArchive>(new (std::nothrow) WebArchive);
    if (!archive) {
        return DEOVK_ERR_NO_MEMORY;
    }
    archive->path = path;
    archive->code_page = code_page;
    if (const int code = reopen(*archive); code != DEOVK_OK) {
        return code;
    }
    *opened = archive.release();
    return DEOVK_OK;
}

EMSCRIPTEN_KEEPALIVE void deovk_web_free(WebArchive* archive) { delete archive; }

// The main header's fields as JSON.
EMSCRIPTEN_KEEPALIVE const char* deovk_web_archive_json(WebArchive* archive) {
    const HeaderInfo& main_header = archive->handle->main_header;
    deovk_archive_info info{};
    info.struct_size = sizeof info;
    deovk_get_archive_info(archive->handle, &info);
    std::string& json = archive->json;
    json = "{";
    append_text(json, "storedName", info.stored_name);
    append_number(json, "archiverVersion", info.archiver_version);
    append_number(json, "minVersion", info.min_version);
    append_number(json, "hostOs", info.host_os);
    append_number(json, "flags", info.flags);
    append_number(json, "createdDosTime", info.created_dos_time);
    append_number(json, "modifiedDosTime", info.modified_dos_time);
    append_number(json, "hasModifiedTime", info.has_modified_time);
    append_number(json, "startOffset", static_cast<double>(info.start_offset));
    char date_text[date_text_capacity];
    format_date_time(date_text, main_header.time_stamp);
    append_text(json, "created", date_text);
    if (has_modified_date(main_header)) {
        format_date_time(date_text, modified_date(main_header));
        append_text(json, "modified", date_text);
    }
    json += '}';
    return json.c_str();
}

// Moves to the next entry: DEOVK_OK with its fields, listing columns and,
// when it cannot be decoded, its verdict as JSON in *json; else DEOVK_END or
// the header's error.
EMSCRIPTEN_KEEPALIVE int deovk_web_next_entry(WebArchive* archive, const char** json_out) {
    const int code = deovk_next_entry(archive->handle);
    if (code != DEOVK_OK) {
        return code;
    }
    ++archive->entry_index;
    deovk_entry_info entry{};
    entry.struct_size = sizeof entry;
    deovk_get_entry_info(archive->handle, &entry);
    const HeaderInfo& header = archive->handle->pass.reader.header;
    std::string& json = archive->json;
    json = "{";
    append_number(json, "index", archive->entry_index);
    append_text(json, "storedName", entry.stored_name);
    append_text(json, "name", entry.name);
    append_text(json, "bareName", entry.bare_name);
    append_number(json, "originalSize", entry.original_size);
    append_number(json, "compressedSize", entry.compressed_size);
    append_number(json, "crc32", entry.crc32);
    append_number(json, "method", entry.method);
    append_number(json, "fileType", entry.file_type);
    append_number(json, "hostOs", entry.host_os);
    append_number(json, "flags", entry.flags);
    append_number(json, "archiverVersion", entry.archiver_version);
    append_number(json, "minVersion", entry.min_version);
    append_number(json, "fileMode", entry.file_mode);
    append_number(json, "dosTime", entry.dos_time);
    append_field(json, "date");
    json += '{';
    append_number(json, "year", entry.date_time.year);
    append_number(json, "month", entry.date_time.month);
    append_number(json, "day", entry.date_time.day);
    append_number(json, "hour", entry.date_time.hour);
    append_number(json, "minute", entry.date_time.minute);
    append_number(json, "second", entry.date_time.second);
    json += '}';
    append_number(json, "mtime", static_cast<double>(entry.mtime));
    append_number(json, "decodable", entry.decodable);
    if (entry.decodable != DEOVK_OK) {
        append_text(json, "refusal", verdict_of(header, entry.decodable).c_str());
    }
    // Where `deovk x` makes the entry's file, as its parts, or why it makes
    // none.
    std::vector<std::string> parts;
    EntryOutcome refusal{};
    append_field(json, "extractPath");
    if (output_path_of(output_name_of(header, true, archive->handle->code_page), parts, refusal)) {
        json += '[';
        for (const std::string& part : parts) {
            if (json.back() != '[') {
                json += ',';
            }
            append_string(json, part.c_str());
        }
        json += ']';
    } else {
        json += "null";
        append_text(json, "extractRefusal", deovk_strerror(code_of_outcome(header, refusal)));
    }
    const ListingColumns columns = listing_columns(header, archive->handle->code_page);
    append_field(json, "listing");
    json += '{';
    append_text(json, "name", columns.name.c_str());
    append_text(json, "original", columns.original);
    append_text(json, "compressed", columns.compressed);
    append_text(json, "ratio", columns.ratio);
    append_text(json, "dateTime", columns.date_time);
    append_text(json, "crc32", columns.crc);
    append_text(json, "attributes", columns.attributes);
    append_text(json, "marks", columns.marks);
    json += "}}";
    *json_out = json.c_str();
    return DEOVK_OK;
}

// Tests every entry from the first, on one thread, as `deovk t` does,
// telling Module.onEntryResult of each with the program's verdict. Returns
// what deovk_test_all returns.
EMSCRIPTEN_KEEPALIVE int deovk_web_test_all(WebArchive* archive) {
    if (const int code = reopen(*archive); code != DEOVK_OK) {
        return code;
    }
    archive->tested = 0;
    const int code = deovk_test_all(archive->handle, 1, report_entry, archive);
    // The handle is past every entry now: the next read opens it anew.
    deovk_free(archive->handle);
    archive->handle = nullptr;
    return code;
}

// Makes the entry of that index the current one, opening the archive anew
// when it lies behind: DEOVK_OK, or the code of what kept it from it.
EMSCRIPTEN_KEEPALIVE int deovk_web_seek_entry(WebArchive* archive, int index) {
    if (index <= archive->entry_index || archive->handle == nullptr) {
        if (const int code = reopen(*archive); code != DEOVK_OK) {
            return code;
        }
    }
    while (archive->entry_index < index) {
        if (const int code = deovk_next_entry(archive->handle); code != DEOVK_OK) {
            return code == DEOVK_END ? DEOVK_ERR_NO_ENTRY : code;
        }
        ++archive->entry_index;
    }
    return DEOVK_OK;
}

// Reads the current entry's decoded bytes (deovk_read_data).
EMSCRIPTEN_KEEPALIVE long deovk_web_read(WebArchive* archive, void* buffer, size_t size) {
    return deovk_read_data(archive->handle, buffer, size);
}

// Reads the current entry's bytes as `deovk x` writes them into its file
// (entry_file_form): into buffer (size bytes, at least 2), from at most
// size / 2 decoded bytes, whose count goes to *taken. Returns the bytes put
// in buffer (0 at the end), or deovk_read_data's error.
EMSCRIPTEN_KEEPALIVE long deovk_web_read_extracted(WebArchive* archive, unsigned char* buffer, size_t size,
                                                   long* taken) {
    *taken = 0;
    const EntryFileForm form = entry_file_form(archive->handle->pass.reader.header);
    if (!form.text) {
        const long read = deovk_read_data(archive->handle, buffer, size);
        *taken = read > 0 ? read : 0;
        return read;
    }
    // Each LF may become two bytes: half the room is all a read may fill.
    archive->decoded.resize(size / 2);
    const long read = deovk_read_data(archive->handle, archive->decoded.data(), archive->decoded.size());
    if (read <= 0) {
        return read;
    }
    *taken = read;
    unsigned char* bytes = archive->decoded.data();
    if (form.clear_bit7) {
        copy_clearing_bit7(bytes, static_cast<size_t>(read), bytes);
    }
    size_t put = 0;
    put_text_mode(bytes, static_cast<size_t>(read), [&](const unsigned char* part, size_t count) {
        std::memcpy(buffer + put, part, count);
        put += count;
        return count;
    });
    return static_cast<long>(put);
}

// The program's message for a code that ended a call (its "%s" left in).
EMSCRIPTEN_KEEPALIVE const char* deovk_web_message(int code) {
    if (code == DEOVK_ERR_CRC) {
        return verdict_text(false);
    }
    const char* text = message_of(status_of_code(code));
    return *text != '\0' ? text : deovk_strerror(code);
}

// The archive's file name as the program shows it in its messages, into
// shown (deovk_web_archive_name_capacity bytes).
EMSCRIPTEN_KEEPALIVE int deovk_web_archive_name_capacity() { return archive_name_capacity; }
EMSCRIPTEN_KEEPALIVE void deovk_web_archive_name(const char* file_name, char* shown) {
    normalise_archive_name(file_name, shown);
}

// Runs the program with its arguments (`deovk l PATH`), the code page
// setting in DEOVK_CODEPAGE; its output goes to standard output, whole.
EMSCRIPTEN_KEEPALIVE int deovk_web_run(const char* command, const char* path, const char* code_page) {
    if (*code_page != '\0') {
        setenv("DEOVK_CODEPAGE", code_page, 1);
    } else {
        unsetenv("DEOVK_CODEPAGE");
    }
    const char* const arguments[] = {"deovk", command, path, nullptr};
    const int status = run_deovk(3, arguments);
    host_flush(host_console());
    return status;
}

}  // extern "C"
