// Compressed data that no sound encoder writes: the run either ends with
// "Bad Huffman code" or goes on to an honest CRC verdict.
#include <gtest/gtest.h>

#include "archives.h"
#include "bit_writer.h"
#include "deovk_runner.h"
#include "lzh_encoder.h"

namespace e2e {
namespace {

using ovk_test::BitWriter;
using ovk_test::Bytes;
using ovk_test::Entry;
using ovk_test::LzToken;
using test_common::write_file;

class DamagedData : public ScratchTest {};

Entry compressed_entry(const std::string& name, const Bytes& data, const Bytes& decoded) {
    Entry entry;
    entry.header.name = name;
    entry.header.method = 1;
    entry.header.time_stamp = example_time;
    entry.data = data;
    entry.header.compressed_size = static_cast<std::uint32_t>(data.size());
    entry.header.original_size = static_cast<std::uint32_t>(decoded.size());
    entry.header.file_crc = ovk_test::crc32(decoded);
    return entry;
}

TEST_F(DamagedData, OverfullCodeEndsTheRun) {
    BitWriter bits;
    bits.put_pattern("0000000000000001");         // a block of one symbol
    bits.put_pattern("00100 001 001 001 00 001");  // code-length code: lengths 1, 1, 1, 1
    write_file(at("arc.ovk"), archive_of({compressed_entry("BAD.BIN", bits.bytes(), Bytes(10, 0)),
                                          ovk_test::make_entry("NEXT.TXT", "next", 1)}));
    const RunResult result = deovk({"t", "arc"});
    EXPECT_EQ(result.output, banner + archive_opening("ARC.OVK") + testing("BAD.BIN") + frames(1) +
                                 fatal("Bad Huffman code"));
    EXPECT_EQ(result.exit_status, 1);
}

// A match that reaches beyond the history window copies zeros, and the
// entries after it are read as usual.
TEST_F(DamagedData, DistanceBeyondTheWindowCopiesZeros) {
    const LzToken tokens[] = {LzToken::lit('A'), LzToken::match(5, 30000), LzToken::lit('B')};
    const Bytes far = ovk_test::lzh_encode_tokens(tokens);
    Entry as_zeros = compressed_entry("FAR.BIN", far, Bytes{'A', 0, 0, 0, 0, 0, 'B'});
    Entry as_claimed = compressed_entry("CLAIMED.BIN", far, Bytes{'A', 'x', 'x', 'x', 'x', 'x', 'B'});
    write_file(at("arc.ovk"), archive_of({as_zeros, as_claimed, ovk_test::make_entry("NEXT.TXT", "next", 1)}));
    const RunResult result = deovk({"t", "arc"});
    EXPECT_EQ(result.output, banner + archive_opening("ARC.OVK") +
                                 testing("FAR.BIN") + frames(1) + "CRC OK\n" + testing("CLAIMED.BIN") +
                                 frames(1, 1) + "CRC error!\n" + testing("NEXT.TXT") + frames(1, 2) +
                                 "CRC OK\n    3 file(s)\n" +
                                 fatal("Found     1 error(s)!"));
    EXPECT_EQ(result.exit_status, 1);
}

}  // namespace
}  // namespace e2e
