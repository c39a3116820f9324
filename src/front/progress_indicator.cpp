#include "front/progress_indicator.h"

#include "host/host.h"

namespace {

constexpr char progress_frames[4] = {'|', '/', '-', '\\'};

}  // namespace

void ProgressIndicator::tick() {
    // Printed without formatting: a stored entry shows a frame for every
    // 4096 bytes.
    const char frame[6] = {'(', progress_frames[next_frame_], ')', '\b', '\b', '\b'};
    host_print_text(frame, sizeof frame);
    next_frame_ = (next_frame_ + 1) % 4;
}
