// Where an entry's decoded bytes go: its CRC, the file being extracted, a
// caller's function, and the progress the pass reports.
#pragma once

#include <cstddef>

#include "archive/crc32.h"
#include "archive/header_format.h"
#include "archive/status.h"
#include "decode/block_sink.h"
#include "entries/pass_events.h"
#include "host/host.h"

// What an entry's file holds of its decoded bytes: a text entry is written
// through a text-mode stream (each LF as CR LF), and one of another host than
// DOS loses bit 7 on the way; any other entry goes in as it is.
struct EntryFileForm {
    bool text;
    bool clear_bit7;
};
inline EntryFileForm entry_file_form(const HeaderInfo& header) {
    const bool text = header.file_type == file_type_text;
    return {text, text && !header.made_on_dos()};
}

// Copies count bytes from source to target (which may be source) with bit 7
// cleared.
void copy_clearing_bit7(const unsigned char* source, std::size_t count, unsigned char* target);

// Writes an entry's decoded bytes to its output file: in one write for
// binary entries; for text entries through the text-mode stream (each LF
// stored as CR LF), with bit 7 cleared for entries of other hosts. Writes
// nothing when the entry is only being tested (output nullptr). A failed
// write gives write_error. The bytes handed in are left unchanged.
class EntryFileWriter {
public:
    EntryFileWriter(const HeaderInfo& header, HostStream* output)
        : EntryFileWriter(output, entry_file_form(header)) {}
    EntryFileWriter(HostStream* output, EntryFileForm form) : output_(output), clear_bit7_(form.clear_bit7) {}

    Status write(const unsigned char* buffer, std::size_t count);

private:
    Status write_text(const unsigned char* buffer, std::size_t count);

    HostStream* output_;
    bool clear_bit7_;
};

// A caller's function that receives the decoded bytes as they come, unchanged
// (the library's reads); non-zero from it cancels the decoding.
struct DataReceiver {
    int (*function)(const void* data, std::size_t size, void* user) = nullptr;
    void* user = nullptr;
};

// Every destination of an entry's decoded bytes but the CRC: the receiver
// first, then the file.
class EntryBytesOut {
public:
    EntryBytesOut(const HeaderInfo& header, HostStream* file, DataReceiver receiver = {})
        : file_(header, file), receiver_(receiver) {}

    Status write(const unsigned char* buffer, std::size_t count) {
        if (receiver_.function != nullptr && receiver_.function(buffer, count, receiver_.user) != 0) {
            return Status::cancelled;
        }
        return file_.write(buffer, count);
    }

private:
    EntryFileWriter file_;
    DataReceiver receiver_;
};

// The sink of a decoder run on the pass's own thread: folds every block into
// the entry's CRC, hands it on, and reports the progress ticks; a tick that
// the events decline stops the decoding at the next block.
class EntryOutput final : public BlockSink {
public:
    EntryOutput(EntryBytesOut& out, PassEvents& events) : out_(out), events_(events) {}

    Status write_block(const unsigned char* buffer, std::size_t count) override {
        if (cancelled_) {
            return Status::cancelled;
        }
        crc_.feed(buffer, count);
        done_ += count;
        return out_.write(buffer, count);
    }
    void tick_progress() override { cancelled_ = cancelled_ || !events_.progress_tick(done_); }

    const Crc32& crc() const { return crc_; }

private:
    EntryBytesOut& out_;
    PassEvents& events_;
    Crc32 crc_;
    uint64_t done_ = 0;
    bool cancelled_ = false;
};
