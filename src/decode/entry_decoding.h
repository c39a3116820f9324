// One entry's data decoded, whatever its method: the one place that picks
// the decoder by the method. Which methods may be decoded at all is for the
// caller to judge.
//
// Decoding may go in steps: begin_entry_data, then continue_entry_data
// again and again while the sink asks to pause. Between the calls the state
// and the source hold where decoding stands, and nothing else may use them
// (for a stream source: nothing may read the stream).
#pragma once

#include <cstdint>

#include "archive/status.h"
#include "decode/block_sink.h"
#include "decode/byte_source.h"
#include "decode/decoder_state.h"
#include "decode/decoders.h"

// Decodes one entry's data from source, whatever its method (0 stored, 1 to 3, 4), into sink with
// state's working memory. taken receives the bytes of the entry's data the decoder took, so that
// the next header lies at the data's start + taken; on success only.
Status decode_entry_data(DecoderState& state, ByteSource& source, int method, const CompressedEntry& entry,
                         BlockSink& sink, uint64_t& taken);

// Starts an entry's decoding (window opened, bit reader started) without decoding a byte.
Status begin_entry_data(DecoderState& state, ByteSource& source, int method, const CompressedEntry& entry,
                        BlockSink& sink);

// Decodes on until the entry ends (ok; taken set as above) or the sink asks to pause (Status::suspended,
// never reported to a user) at a block hand-over; call again, with the same state and source, to go on.
// The sink may be another from call to call: each call's bytes go to its own.
Status continue_entry_data(DecoderState& state, ByteSource& source, BlockSink& sink, uint64_t& taken);
