// The rotating indicator that shows an entry is being decoded.
#pragma once

class ProgressIndicator {
public:
    // Shows the next frame: "(%c)" and three backspaces, so that the next
    // frame or text covers it. The frames go on from entry to entry.
    void tick();

private:
    int next_frame_ = 0;  // 0 to 3
};
