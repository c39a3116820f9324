// Blocks of methods 1 to 3: the block header, which sends the block's three
// prefix codes as lists of code lengths, and the decoding of the block's
// literal/length and distance symbols with them.
//
// A block header, in stream order:
//   16 bits   block size: literal/length symbols in the block (0 = 65,536)
//   the code-length code   read_small_lengths(19, 5, 3)
//   the literal/length code   read_litlen_lengths()
//   the distance code   read_small_lengths(17, 5, -1)
//
// Descriptions that mention symbols a code does not have are handled so that
// the bits read are those the description stands for and nothing is written
// outside the 19- and 510-entry length arrays: length fields beyond the last
// symbol are read, and must say 0; runs of zero lengths are cut at the last
// symbol; a one-symbol code must name an existing symbol. Anything else ends
// the run with "Bad Huffman code".
#pragma once

#include <cstdint>

// Reads a small code (code-length or distance code) into small_lengths and
// small_lookup: a count_bits count n, then the lengths of symbols 0 to n - 1
// as length fields, each 3 bits for 0 to 6, or 111 followed by one 1 bit per
// step above 7 and a 0 bit. When the run_index-th field has been read, a
// 2-bit run of 0 to 3 zero lengths follows (run_index 3 for the code-length
// code, -1 for none); its symbols count towards n, and a run that reaches n
// or beyond ends the list. A count of 0 is followed instead by the one
// symbol of the code, which then decodes from no bits.
void read_small_lengths(int symbol_count, int count_bits, int run_index);

// Reads the literal/length code into litlen_lengths and litlen_lookup: a
// 9-bit count n, then codes of the code-length code until n lengths are
// given. Code-length symbol 0 is one zero length, 1 is 3 to 18 zeros (4 extra
// bits), 2 is 20 to 531 zeros (9 extra bits), 3 to 18 one length of 1 to 16.
// A count of 0 is followed by the code's one symbol in 9 bits.
void read_litlen_lengths();

// Literal/length symbols still to come in the current block; 0 when the next
// symbol needs a new block header first.
extern uint16_t block_remaining;

// Starts an entry: a block header is due, and the bit input is restarted.
void start_block_decoding();

// The next literal/length symbol (0-255 a literal, 256-509 a match of
// symbol - 253 bytes); reads a block header first when one is due.
unsigned decode_litlen();

// The distance of a match, 0 to 65,535: distance symbol c is 0 for distance
// 0, else 2^(c-1) plus c - 1 extra bits.
unsigned decode_distance();
