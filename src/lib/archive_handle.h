// An archive opened by the library: its reader, its main header, and the
// current entry with the names the caller is shown.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "archive/archive_reader.h"
#include "archive/status.h"
#include "decode/block_sink.h"
#include "decode/decoder_state.h"
#include "entries/output_sink.h"

struct deovk_archive {
    bool open = false;  // false once deovk_close has run
    ArchiveReader reader;
    HeaderInfo main_header;
    int64_t start_offset = 0;
    // The current entry: reader.header, where its data begins and where the
    // next header is to be read.
    bool has_entry = false;
    int64_t data_start = 0;
    int64_t next_header = 0;
    // What deovk_next_entry keeps giving once the entries ended: DEOVK_END
    // or the header error met; 0 while they go on.
    int entries_ended = 0;
    std::string name;       // the host spelling of the stored name
    std::string bare_name;  // the same, without the stored directory part
    // The decoders' working state, made at the first decoding.
    std::unique_ptr<DecoderState> decoder_state;
    // The listings of the directories extracted into, made at the first
    // extraction, so that each is read once however many files go there.
    struct ListingsRelease {
        void operator()(KeptListings* kept) const { host_free_kept_listings(kept); }
    };
    std::unique_ptr<KeptListings, ListingsRelease> listings;
};

// Takes stream (a reading stream the handle then owns) and reads the main
// header; a failure leaves the handle unopened, stream closed.
Status open_archive(deovk_archive& archive, HostStream* stream);

// Closes the archive file; the handle stays, closed.
void close_archive(deovk_archive& archive);

// Reads the next entry's header: DEOVK_OK, DEOVK_END or an error code.
int next_entry(deovk_archive& archive);

// Where decoded bytes go: checked by CRC, then handed to a callback or
// written to a file (or neither, when testing).
class LibrarySink final : public BlockSink {
public:
    using Callback = int (*)(const void* data, std::size_t size, void* user);

    LibrarySink(Callback callback, void* user, EntryFileWriter* file)
        : callback_(callback), user_(user), file_(file) {}

    Status write_block(const unsigned char* buffer, std::size_t count) override {
        crc_.feed(buffer, count);
        if (callback_ != nullptr && callback_(buffer, count, user_) != 0) {
            return Status::cancelled;
        }
        return file_ != nullptr ? file_->write(buffer, count) : Status::ok;
    }
    void tick_progress() override {}

    const Crc32& crc() const { return crc_; }

private:
    Callback callback_;
    void* user_;
    EntryFileWriter* file_;
    Crc32 crc_;
};

// DEOVK_OK when the current entry can be decoded, else DEOVK_ERR_UNSUPPORTED
// or DEOVK_ERR_ENCRYPTED.
int decodability(const HeaderInfo& header);

// Decodes the current entry from its first byte into sink: DEOVK_OK,
// DEOVK_ERR_CRC once every byte went out with a CRC that does not match, or
// the error that stopped it.
int decode_entry(deovk_archive& archive, LibrarySink& sink);
