/*
 * Picks the decoder by the method number and keeps it in the state, so that each continuing call
 * resumes the same one; the bytes taken come from how far the source's archive position moved.
 */
#include "decode/entry_decoding.h"

#include <cassert>

Status decode_entry_data(DecoderState& state, ByteSource& source, int method, const CompressedEntry& entry,
                         BlockSink& sink, uint64_t& taken) {
    if (const Status begun = begin_entry_data(state, source, method, entry, sink); begun != Status::ok) {
        return begun;
    }
    return continue_entry_data(state, source, sink, taken);
}

Status begin_entry_data(DecoderState& state, ByteSource& source, int method, const CompressedEntry& entry,
                        BlockSink& sink) {
    assert(method >= 0 && method <= 4);
    state.method = method;
    // Noted before a decoder touches the source: data starting at 1000 with the source left at
    // 1300 gives taken = 300.
    state.data_start = source.archive_position();
    if (method == 0) {
        begin_stored_copy(state, source, entry.compressed_size, sink);
        return Status::ok;
    }
    return start_decoding(state, source, entry, sink);
}

Status continue_entry_data(DecoderState& state, ByteSource& source, BlockSink& sink, uint64_t& taken) {
    Status status = Status::ok;
    if (state.method == 0) {
        status = continue_stored_copy(state, source, sink);
    } else {
        // The state keeps pointers from an earlier call, which may have had another sink; the
        // stored copy gets both as arguments.
        state.input.source = &source;
        state.window.sink = &sink;
        uint32_t compressed_left = 0;
        // Methods 1, 2 and 3 share one decoder.
        status = state.method == 4 ? continue_method_4(state, compressed_left)
                                   : continue_methods_1_to_3(state, compressed_left);
    }
    // Only at success does the source stand at the next header, so a pause or failure leaves taken
    // unchanged.
    if (status == Status::ok) {
        taken = static_cast<uint64_t>(source.archive_position() - state.data_start);
    }
    return status;
}
