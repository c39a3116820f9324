#include "decode/entry_decoding.h"

#include <cassert>

Status decode_entry_data(DecoderState& state, ByteSource& source, int method, const CompressedEntry& entry,
                         BlockSink& sink, uint64_t& taken) {
    assert(method >= 0 && method <= 4);
    const int64_t data_start = source.archive_position();
    Status status = Status::ok;
    if (method == 0) {
        status = copy_stored_data(source, entry.compressed_size, sink);
    } else {
        uint32_t compressed_left = 0;
        // Methods 1, 2 and 3 share one decoder.
        status = method == 4 ? expand_method_4(state, source, entry, sink, compressed_left)
                             : expand_methods_1_to_3(state, source, entry, sink, compressed_left);
    }
    if (status == Status::ok) {
        taken = static_cast<uint64_t>(source.archive_position() - data_start);
    }
    return status;
}
