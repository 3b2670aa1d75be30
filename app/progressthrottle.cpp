/*
 * Thins a stream of fractions by comparing each with the last one let through.
 */
#include "app/progressthrottle.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

constexpr double kProgressStep = 0.01;
// 0.03 - 0.02 is a hair under 0.01 in binary: a whole percent must count as one.
constexpr double kStepSlack = 1e-9;

} // namespace

std::optional<double> ProgressThrottle::show(double fraction)
{
    // std::clamp would let NaN through, and with NaN in m_sent no later step would count as moved.
    if (std::isnan(fraction))
        return std::nullopt;
    fraction = std::clamp(fraction, 0.0, 1.0);
    const bool moved = std::abs(fraction - m_sent) >= kProgressStep - kStepSlack;
    // From 0.995 to 1.0 is less than a step, yet the full bar must show.
    const bool reachedEnd = fraction == 1.0 && m_sent != 1.0;
    if (m_visible && !moved && !reachedEnd)
        return std::nullopt;
    m_sent = fraction;
    m_visible = true;
    return fraction;
}

bool ProgressThrottle::hide()
{
    return std::exchange(m_visible, false);
}
