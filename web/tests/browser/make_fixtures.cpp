// Writes the archives of the browser tests, with the test-side writer:
//
//   make_fixtures DIR [LARGE_MIB]
//
// DIR gets many.ovk (entries of every method in folders), the damaged
// archives (crc-error, bad-data, truncated, bad-header, refused), the
// hostile-names archive, text-hosts.ovk (text entries of DOS and another
// host) and, when LARGE_MIB is given, large.ovk: stored
// entries of zeros adding up to LARGE_MIB MiB, written in slices so that the
// writer never holds the archive.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>

#include "ovk_writer.h"

namespace {

using ovk_test::Bytes;

const std::uint32_t fixture_time = ovk_test::dos_time_stamp(2024, 6, 30, 17, 45, 12);
constexpr std::uint8_t host_os_unix = 2;

// Text of `size` bytes, varied by `seed`, that compresses as text does.
Bytes text_of(std::size_t size, unsigned seed) {
    static const char* const words[] = {"archive ", "entry ", "header ", "the ", "of ", "byte ", "and ",
                                        "stored ", "decoder ", "check ", "date\n", "name\r\n"};
    Bytes bytes;
    std::uint32_t state = seed * 2654435761u + 1;
    while (bytes.size() < size) {
        state = state * 1103515245u + 12345u;
        for (const char* c = words[(state >> 16) % 12]; *c != '\0' && bytes.size() < size; ++c) {
            bytes.push_back(static_cast<std::uint8_t>(*c));
        }
    }
    return bytes;
}

// Noise of `size` bytes, which no method shrinks.
Bytes noise_of(std::size_t size, unsigned seed) {
    Bytes bytes(size);
    std::uint32_t state = seed + 7;
    for (auto& byte : bytes) {
        state = state * 1664525u + 1013904223u;
        byte = static_cast<std::uint8_t>(state >> 24);
    }
    return bytes;
}

std::uint16_t bare_name_position(const std::string& name) {
    const std::size_t last = name.find_last_of("\\/");
    return static_cast<std::uint16_t>(last == std::string::npos ? 0 : last + 1);
}

ovk_test::Entry entry(const std::string& name, const Bytes& content, int method, std::uint32_t time = fixture_time) {
    ovk_test::Entry e = ovk_test::make_entry(name, content, method);
    e.header.entry_pos = bare_name_position(name);
    e.header.file_type = 0;
    e.header.time_stamp = time;
    e.header.file_mode = 0x20;
    return e;
}

ovk_test::ArchiveBuilder started(const std::string& name) {
    ovk_test::ArchiveBuilder builder;
    builder.main_header(ovk_test::main_header_fields(name, fixture_time));
    return builder;
}

// Entries of every method, sizes from 0 to 40 KB, in nested folders and
// dated over several years, so that every column sorts differently.
void write_many(const std::string& dir) {
    ovk_test::ArchiveBuilder builder = started("MANY.OVK");
    for (unsigned i = 0; i < 400; ++i) {
        const int method = static_cast<int>(i % 5);
        const std::size_t size = (i * 7919u) % 40000u * (i % 9 == 0 ? 0u : 1u);
        char name[64];
        std::snprintf(name, sizeof name, "DIR%u\\SUB%u\\F%04u.%s", i % 4, i % 3, i, i % 2 ? "TXT" : "BIN");
        const Bytes content = i % 2 ? text_of(size, i) : noise_of(size, i);
        const std::uint32_t time = ovk_test::dos_time_stamp(1990 + static_cast<int>(i % 30), 1 + static_cast<int>(i % 12),
                                                            1 + static_cast<int>(i % 28), static_cast<int>(i % 24),
                                                            static_cast<int>(i % 60), static_cast<int>(i % 30) * 2);
        ovk_test::Entry e = entry(name, content, method, time);
        e.header.file_type = i % 2 ? 1 : 0;
        e.header.file_mode = static_cast<std::uint16_t>(0x20 | (i % 8 == 3 ? 0x01 : 0) | (i % 16 == 5 ? 0x02 : 0));
        builder.entry(e);
    }
    builder.end_marker();
    builder.write_to_file(dir + "/many.ovk");
}

// Archives damaged in the ways a reader meets: a CRC that does not match,
// compressed data that does not decode, an archive cut short, a broken
// header after good entries, and entries that cannot be decoded at all.
void write_damaged(const std::string& dir) {
    const Bytes poem = text_of(20000, 1);
    {
        ovk_test::ArchiveBuilder builder = started("CRCERR.OVK");
        builder.entry(entry("GOOD1.TXT", poem, 1));
        ovk_test::Entry bad = entry("BADCRC.TXT", poem, 4);
        bad.header.file_crc ^= 0x00010000u;
        builder.entry(bad);
        ovk_test::Entry stored = entry("BADCRC0.BIN", noise_of(3000, 2), 0);
        stored.header.file_crc ^= 1u;
        builder.entry(stored);
        builder.entry(entry("GOOD2.TXT", poem, 2));
        builder.end_marker();
        builder.write_to_file(dir + "/crc-error.ovk");
    }
    {
        ovk_test::ArchiveBuilder builder = started("BADDATA.OVK");
        builder.entry(entry("GOOD1.TXT", poem, 1));
        ovk_test::Entry bad = entry("BADDATA.TXT", poem, 1);
        for (std::size_t i = 3; i < bad.data.size(); i += 97) {
            bad.data[i] = static_cast<std::uint8_t>(bad.data[i] ^ 0xA5);
        }
        builder.entry(bad);
        builder.entry(entry("AFTER.TXT", poem, 3));
        builder.end_marker();
        builder.write_to_file(dir + "/bad-data.ovk");
    }
    {
        ovk_test::ArchiveBuilder builder = started("TRUNC.OVK");
        builder.entry(entry("GOOD1.TXT", poem, 1));
        builder.entry(entry("CUT.BIN", noise_of(30000, 3), 0));
        Bytes bytes = builder.bytes();
        bytes.resize(bytes.size() - 12000);
        std::ofstream(dir + "/truncated.ovk", std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    {
        ovk_test::ArchiveBuilder builder = started("BADHEAD.OVK");
        builder.entry(entry("GOOD1.TXT", poem, 1));
        builder.entry(entry("GOOD2.BIN", noise_of(500, 4), 0));
        ovk_test::Entry broken = entry("BROKEN.TXT", poem, 1);
        broken.header.header_crc = 0x12345678u;
        builder.entry(broken);
        builder.entry(entry("NEVER.TXT", poem, 0));
        builder.end_marker();
        builder.write_to_file(dir + "/bad-header.ovk");
    }
    {
        ovk_test::ArchiveBuilder builder = started("REFUSED.OVK");
        builder.entry(entry("GOOD1.TXT", poem, 1));
        ovk_test::Entry unknown = entry("METHOD7.BIN", noise_of(100, 5), 0);
        unknown.header.method = 7;
        builder.entry(unknown);
        ovk_test::Entry locked = entry("SECRET.TXT", poem, 1);
        locked.header.flags = 0x01;
        builder.entry(locked);
        builder.entry(entry("GOOD2.TXT", poem, 4));
        builder.end_marker();
        builder.write_to_file(dir + "/refused.ovk");
    }
}

// Names that would do harm if a page took them as markup or let them act:
// markup, control characters, bidirectional overrides, names that climb out
// of the folder, and the longest names a header holds (and longer).
void write_hostile(const std::string& dir) {
    ovk_test::ArchiveBuilder builder = started("HOSTILE.OVK");
    const Bytes content = text_of(300, 9);
    const std::string unix_names[] = {
        "<script>alert(1)</script>.txt",
        "<img src=x onerror=alert(2)>.txt",
        "\"'><iframe srcdoc=x>&amp;.txt",
        "esc\x1b[2J\x1b]0;title\x07\r\n\tend.txt",
        "..\\..\\climb.txt",
        "/etc/absolute.txt",
        "C:\\drive.txt",
        std::string(300, 'd') + "\\" + std::string(200, 'n') + ".txt",
        std::string(1000, 'L') + ".txt",
    };
    for (const std::string& name : unix_names) {
        ovk_test::Entry e = entry(name, content, 1);
        e.header.host_os = host_os_unix;
        e.header.file_mode = 0644;
        builder.entry(e);
    }
    // Names made on other hosts keep 7 bits; DOS names keep every byte,
    // which read as UTF-8 (the code page "raw") can reorder text or hide.
    builder.entry(entry("DOS\x1b\x07\x9b.TXT", content, 0));
    builder.entry(entry("<B>\x82T\xE9.TXT", content, 2));
    builder.entry(entry("invoice\xE2\x80\xAE" "txt.exe", content, 1));
    builder.entry(entry("\xE2\x80\x8F" "zero\xE2\x80\x8B" "width\xE2\x81\xA6" "iso\xC2\x9B.txt", content, 1));
    builder.end_marker();
    builder.write_to_file(dir + "/hostile-names.ovk");
}

// Text entries as `deovk x` writes them: line ends become CR LF, and those
// of other hosts than DOS lose bit 7 and have their names upper-cased; and
// names it makes no file of (climbing out, a drive, a folder's name).
void write_text_hosts(const std::string& dir) {
    ovk_test::ArchiveBuilder builder = started("TEXTHOST.OVK");
    Bytes high = text_of(3000, 4);
    for (std::size_t i = 0; i < high.size(); i += 7) {
        high[i] = static_cast<std::uint8_t>(high[i] | 0x80);
    }
    high.push_back('\n');
    const struct {
        const char* name;
        std::uint8_t host_os;
        int method;
    } entries[] = {
        {"UNIX\\UHIGH.TXT", host_os_unix, 1}, {"DOS\\DHIGH.TXT", 0, 2},  {"unix\\.\\sub\\lower.txt", host_os_unix, 0},
        {"..\\CLIMB.TXT", host_os_unix, 1},  {"C:\\DRIVE.TXT", 0, 1},  {"UNIX\\", host_os_unix, 0},
    };
    for (const auto& [name, host_os, method] : entries) {
        ovk_test::Entry e = entry(name, high, method);
        e.header.host_os = host_os;
        e.header.file_type = 1;
        if (host_os == host_os_unix) {
            e.header.file_mode = 0644;
        }
        builder.entry(e);
    }
    builder.end_marker();
    builder.write_to_file(dir + "/text-hosts.ovk");
}

// Stored entries of zeros, `mib` MiB in all over four entries, written a
// slice at a time.
void write_large(const std::string& dir, std::uint64_t mib) {
    std::ofstream out(dir + "/large.ovk", std::ios::binary);
    auto put = [&out](const Bytes& bytes) {
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    };
    put(started("LARGE.OVK").bytes());
    const std::uint64_t each = mib * 1024 * 1024 / 4;
    const Bytes slice(1 << 20, 0);
    for (int i = 0; i < 4; ++i) {
        ovk_test::HeaderFields fields;
        fields.name = "ZEROS" + std::to_string(i) + ".BIN";
        fields.method = 0;
        fields.time_stamp = fixture_time;
        fields.file_mode = 0x20;
        fields.compressed_size = static_cast<std::uint32_t>(each);
        fields.original_size = static_cast<std::uint32_t>(each);
        fields.file_crc = ovk_test::crc32_of_zeros(each);
        put(ovk_test::header_bytes(fields));
        for (std::uint64_t left = each; left > 0;) {
            const std::uint64_t n = left < slice.size() ? left : slice.size();
            out.write(reinterpret_cast<const char*>(slice.data()), static_cast<std::streamsize>(n));
            left -= n;
        }
    }
    put(Bytes(ovk_test::kEndMarker.begin(), ovk_test::kEndMarker.end()));
    if (!out.flush()) {
        throw std::runtime_error("cannot write large.ovk");
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: make_fixtures DIR [LARGE_MIB]\n");
        return 2;
    }
    try {
        const std::string dir = argv[1];
        write_many(dir);
        write_damaged(dir);
        write_hostile(dir);
        write_text_hosts(dir);
        if (argc == 3) {
            write_large(dir, std::strtoull(argv[2], nullptr, 10));
        }
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "make_fixtures: %s\n", error.what());
        return 1;
    }
}
