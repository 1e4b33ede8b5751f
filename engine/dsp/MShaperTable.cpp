#include "engine/dsp/MShaperTable.h"

#include <cmath>
#include <mutex>

float kShaperTable[kShaperTableSize];

namespace
{
    // Newton steps on y + 0.02 sinh (y / 0.026) - x, kept inside a shrinking
    // bracket so a wild step falls back to bisection.
    double solveDiode (double x)
    {
        double lo = -1.0, hi = 1.0, y = 0.0;
        for (int i = 0; i < 100; ++i)
        {
            const double g = y + 0.02 * std::sinh (y / 0.026) - x;
            if (g > 0.0)
                hi = y;
            else
                lo = y;
            const double slope = 1.0 + 0.02 / 0.026 * std::cosh (y / 0.026);
            double next = y - g / slope;
            if (! (next > lo && next < hi))
                next = 0.5 * (lo + hi);
            if (std::fabs (next - y) < 1e-15)
                return next;
            y = next;
        }
        return y;
    }

    void computeShaperTable()
    {
        // The curve is odd: solve one half and mirror it.
        kShaperTable[5000] = 0.0f;
        for (int k = 5001; k < kShaperTableSize; ++k)
        {
            const float y = static_cast<float> (solveDiode ((k - 5000) / 1000.0));
            kShaperTable[k] = y;
            kShaperTable[10000 - k] = -y;
        }
    }

    std::once_flag shaperFilled;

    [[maybe_unused]] const bool filledAtStart = [] { fillShaperTable(); return true; }();
} // namespace

void fillShaperTable()
{
    std::call_once (shaperFilled, computeShaperTable);
}
