// Whether an entry can be decoded, and if not, why.
#pragma once

#include "archive/header_format.h"
#include "entries/pass_events.h"

// The newest minimum version, the last method, and the writer version whose
// method 4 is another format, that this reader knows.
inline constexpr int newest_min_version = 3;
inline constexpr int last_known_method = 4;
inline constexpr int method_fixed_codes = 4;
inline constexpr int writer_without_method_4 = 1;

// Why the entry cannot be tested or extracted: the first reason that
// applies, in the order of Refusal; Refusal::none when it can.
Refusal refusal_of(const HeaderInfo& header);

// True when this reader can decode the entry.
inline bool can_decode(const HeaderInfo& header) { return refusal_of(header) == Refusal::none; }
