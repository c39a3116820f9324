// The decoders of the compressed methods. Each takes the current entry's
// compressed bytes from run.archive through the bit input, never more than
// header.compressed_size of them, and hands every decoded byte in order to
// emit_bytes.
#pragma once

// Methods 1, 2 and 3: LZ with static Huffman codes sent with every block.
void expand_methods_1_to_3();

// Method 4: LZ with fixed unary-prefixed codes.
void expand_method_4();
