#include "platform/sound/beat_line.h"

#include <algorithm>
#include <cmath>

namespace {

// A period this share away is a new tempo: the line starts afresh, and a line whose slope
// lies this far from the grid's is not offered.
constexpr double periodShare = 0.02;

} // namespace

BeatLine::Offered BeatLine::fit() const
{
    // Least squares over the beats' indices, oldest first.
    const std::size_t m = std::min(count, beats);
    double sx = 0;
    double sy = 0;
    double sxx = 0;
    double sxy = 0;
    for (std::size_t i = 0; i < m; ++i) {
        const auto x = static_cast<double>(i);
        const double y = recent[(count - m + i) % beats];
        sx += x;
        sy += y;
        sxx += x * x;
        sxy += x * y;
    }
    const auto n = static_cast<double>(m);
    const double slope = (n * sxy - sx * sy) / (n * sxx - sx * sx);
    return {(sy - slope * sx) / n + slope * (n - 1), slope};
}

void BeatLine::note(double beat, double period, double jump)
{
    if (count > 0 && std::abs(period - lastPeriod) > periodShare * period) count = 0;
    if (count >= leastBeats) {
        const Offered line = fit();
        if (std::abs(beat - (line.beat + line.period)) > jump) count = 0;
    } else if (count > 0 && std::abs(beat - (recent[(count - 1) % beats] + period)) > jump) {
        count = 0;
    }
    recent[count++ % beats] = beat;
    lastPeriod = period;
}

std::optional<BeatLine::Offered> BeatLine::through(double beat, double period) const
{
    if (count < leastBeats || recent[(count - 1) % beats] != beat) return std::nullopt;
    const Offered line = fit();
    if (std::abs(line.period - period) > periodShare * period) return std::nullopt;
    return line;
}
