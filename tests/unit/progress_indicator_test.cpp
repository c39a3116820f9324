// The rotating indicator shown while an entry is decoded.
#include <gtest/gtest.h>

#include "front/progress_indicator.h"
#include "unit_helpers.h"

namespace {

TEST(ProgressIndicator, FramesTurnInOrderAndEachIsBackedOver) {
    ProgressIndicator progress;
    unit::ConsoleCapture capture;
    for (int i = 0; i < 6; ++i) {
        progress.tick();
    }
    EXPECT_EQ(capture.text(), "(|)\b\b\b(/)\b\b\b(-)\b\b\b(\\)\b\b\b(|)\b\b\b(/)\b\b\b");
}

}  // namespace
