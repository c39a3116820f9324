// One entry's data decoded, whatever its method: the one place that picks
// the decoder by the method. Which methods may be decoded at all is for the
// caller to judge.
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
