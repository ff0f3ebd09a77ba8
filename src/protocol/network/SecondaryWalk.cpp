#include "protocol/network/SecondaryWalk.h"

namespace ravset {

namespace {

struct Walk {
    const SearchSteps &steps;
    // The pattern indices (0 = digit 1) of the wildcard positions, in the walk's order.
    std::array<int, 8> positions{};
    int count = 0;

    // Probes `pattern` until it is answered or its Retries are used up; true when answered.
    // An answered pattern is read, and `collided` runs when the read fails; at a pattern
    // with no wildcard left (`last`) the failure means meters sharing its ID.
    template <typename Collided>
    bool probeAndRead(const DigitPattern &pattern, bool last, int &tries, Collided collided)
    {
        const bool answered = steps.probe(pattern);
        if (steps.stopped())
            return true;
        if (!answered)
            return ++tries > steps.retries();
        if (!steps.readSelected()) {
            if (steps.stopped())
                return true;
            if (last && steps.sameId) {
                steps.sameId(pattern);
                return true;
            }
            steps.collision();
            collided();
        }
        return true;
    }

    void progressed(double done)
    {
        if (steps.progressed)
            steps.progressed(done);
    }

    // One position: every digit, repeated while unanswered. Every probe at the same depth
    // follows the same rule, so an answered digit is never probed, read or searched twice.
    // `base` is the part of the search done before this position's digit 0, `share` the part
    // each of its digits stands for.
    void level(int k, DigitPattern pattern, double base, double share)
    {
        const int q = positions[k];
        int digit = 0;
        int tries = 0;
        while (!steps.stopped() && digit <= 9) {
            pattern[q] = static_cast<std::uint8_t>(digit);
            const bool done = probeAndRead(pattern, k + 1 == count, tries, [&] {
                if (k + 1 < count)
                    level(k + 1, pattern, base + digit * share, share / 10);
            });
            if (steps.stopped())
                return;
            if (!done)
                continue;
            tries = 0;
            ++digit;
            progressed(base + digit * share);
        }
    }

    // No position to walk: the one pattern itself.
    void single(const DigitPattern &pattern)
    {
        int tries = 0;
        while (!steps.stopped() && !probeAndRead(pattern, true, tries, [] {})) {
        }
    }
};

} // namespace

void WalkSecondaryDigits(bool fromLsb, const SearchSteps &steps)
{
    WalkSecondaryDigits(fromLsb, WildcardPattern(), steps);
}

void WalkSecondaryDigits(bool fromLsb, const DigitPattern &start, const SearchSteps &steps)
{
    Walk walk{steps};
    for (int n = 0; n < 8; ++n) {
        const int q = fromLsb ? n : 7 - n;
        if (start[q] == WildcardDigit)
            walk.positions[walk.count++] = q;
    }
    if (walk.count == 0) {
        walk.single(start);
        if (!steps.stopped())
            walk.progressed(1.0);
    } else {
        walk.level(0, start, 0.0, 0.1);
    }
}

} // namespace ravset
