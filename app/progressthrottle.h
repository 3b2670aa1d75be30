#pragma once

// The task bar's progress from an upload's reports: an upload reports thousands of frames, and a
// desktop wants to hear of a whole percent at most. Decides which reports go out; what sends them
// is the platform's desktop signals'.

#include <optional>

class ProgressThrottle {
public:
    // The value to show for `fraction` (clamped to 0..1), or nothing when it need not go out:
    // it is NaN, or the bar is shown and the value moved by less than 1 % since the last one sent
    // without reaching the end.
    std::optional<double> show(double fraction);
    // Whether the bar is to be taken away: true once after it was shown.
    bool hide();

    bool visible() const { return m_visible; }
    // The last value sent; kept while the bar is hidden.
    double sent() const { return m_sent; }

private:
    bool m_visible = false;
    double m_sent = 0.0;
};
