// Blocks of methods 1 to 3: the block header, which sends the block's three
// prefix codes as lists of code lengths.
//
// A block header, in stream order:
//   16 bits   block size: literal/length symbols in the block (0 = 65,536)
//   the code-length code   read_small_code(19, 5, 3)
//   the literal/length code   read_litlen_code()
//   the distance code   read_small_code(17, 5, -1)
//
// Descriptions that mention symbols a code does not have are handled so that
// the bits read are those the description stands for and nothing is written
// outside the length arrays: length fields beyond the last symbol are read,
// and must say 0; runs of zero lengths are cut at the last symbol; a
// one-symbol code must name an existing symbol. Anything else gives
// bad_huffman_code.
#pragma once

#include "decode/decoder_state.h"

// Reads the whole block header into state: block_remaining and the three
// tables.
Status read_block_header(DecoderState& state);

// Reads a small code (code-length or distance code) and builds its table: a
// 5-bit count n, then the lengths of symbols 0 to n - 1 as length fields,
// each 3 bits for 0 to 6, or 111 followed by one 1 bit per step above 7 and
// a 0 bit. When the run_index-th field has been read, a 2-bit run of 0 to 3
// zero lengths follows (run_index 3 for the code-length code, -1 for none);
// its symbols count towards n, and a run that reaches n or beyond ends the
// list. A count of 0 is followed instead by the one symbol of the code, in 5
// bits, which then decodes from no bits.
Status read_small_code(DecoderState& state, const SymbolMeanings& meanings, int run_index,
                       uint32_t* table);

// Reads the literal/length code with the code-length code in
// state.code_length_table and builds its table: a 9-bit count n, then codes
// of the code-length code until n lengths are given. Code-length symbol 0 is
// one zero length, 1 is 3 to 18 zeros (4 extra bits), 2 is 20 to 531 zeros
// (9 extra bits), 3 to 18 one length of 1 to 16. A count of 0 is followed by
// the code's one symbol in 9 bits.
Status read_litlen_code(DecoderState& state);
