// What the library's tests share: a handle that frees itself, the date
// their archives carry, and an archive of entries written to a scratch
// directory.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "deovk.h"
#include "ovk_writer.h"
#include "scratch.h"

namespace lib_test {

struct Free {
    void operator()(deovk_archive* archive) const { deovk_free(archive); }
};
using Handle = std::unique_ptr<deovk_archive, Free>;

inline const uint32_t stamp = ovk_test::dos_time_stamp(2024, 3, 15, 14, 30, 20);

inline std::filesystem::path write_archive(const test_common::ScratchDir& dir, const std::vector<ovk_test::Entry>& entries,
                                           const std::string& name = "TEST.OVK") {
    ovk_test::ArchiveBuilder builder;
    builder.main_header(ovk_test::main_header_fields("TEST.OVK", stamp));
    for (const ovk_test::Entry& entry : entries) {
        builder.entry(entry);
    }
    builder.end_marker();
    const std::filesystem::path path = dir / name;
    builder.write_to_file(path);
    return path;
}

}  // namespace lib_test
