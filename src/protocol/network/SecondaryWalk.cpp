#include "protocol/network/SecondaryWalk.h"

namespace ravset {

namespace {

struct Walk {
    bool fromLsb;
    const SearchSteps &steps;

    // Position index 0..7 of the next position below `q`, or -1 past the last.
    int next(int q) const
    {
        const int n = fromLsb ? q + 1 : q - 1;
        return n >= 0 && n <= 7 ? n : -1;
    }

    // One position: every digit, repeated while unanswered. Every probe at the same depth
    // follows the same rule, so an answered digit is never probed, read or searched twice.
    void level(int q, DigitPattern pattern, bool top)
    {
        int digit = 0;
        int tries = 0;
        while (!steps.stopped() && digit <= 9) {
            pattern[q] = static_cast<std::uint8_t>(digit);
            const bool answered = steps.probe(pattern);
            if (steps.stopped())
                return;
            if (!answered) {
                if (++tries <= steps.retries())
                    continue;
            } else if (!steps.readSelected()) {
                if (steps.stopped())
                    return;
                steps.collision();
                if (const int below = next(q); below >= 0)
                    level(below, pattern, false);
            }
            if (steps.stopped())
                return;
            tries = 0;
            ++digit;
            if (top)
                steps.topDigitDone();
        }
    }
};

} // namespace

void WalkSecondaryDigits(bool fromLsb, const SearchSteps &steps)
{
    Walk walk{fromLsb, steps};
    walk.level(fromLsb ? 0 : 7, WildcardPattern(), true);
}

} // namespace ravset
