#pragma once
// The digit-by-digit walk of the full secondary search, apart from any bus: the caller
// supplies the probe (selection and wait), the read of the selected meter and the stop flag.
#include <functional>

#include "protocol/network/Selection.h"

namespace ravset {

struct SearchSteps {
    // The stop flag: checked before every probe and after every read.
    std::function<bool()> stopped;
    // Selects by the pattern and waits one response timeout; true when anything came back.
    std::function<bool(const DigitPattern &)> probe;
    // Reads the selected meter and places it; true for a valid answer.
    std::function<bool()> readSelected;
    // A read failed after an answered probe: several meters match the pattern.
    std::function<void()> collision;
    // A read failed at a pattern without a wildcard: two or more meters carry that one ID,
    // and no further digit can tell them apart (instead of `collision`).
    std::function<void(const DigitPattern &)> sameId;
    // How much of the search is done, 0..1, after each digit at any depth: a digit of the top
    // level is a tenth, one of the level below a hundredth within it, and so on, so the
    // value only grows and reaches 1 when the walk is through (the progress bar follows it).
    std::function<void(double done)> progressed;
    // The "Retries" setting, read at each use.
    std::function<int()> retries;
};

// Runs the walk: positions from 1 (least significant) up when `fromLsb`, else from 8 down;
// digits 0..9 at each position. A digit is probed again only while it stays unanswered, up
// to Retries + 1 probes; an answered digit is read, and a failed read searches the next
// position below it. A collision at the last position is reported as meters sharing one ID.
void WalkSecondaryDigits(bool fromLsb, const SearchSteps &steps);

// The same walk inside `start`: its digits stay fixed in every probe and only its wildcard
// positions are walked, in the same order, each fixed position passed over. A pattern
// without a wildcard is probed as it stands (again while unanswered, as a digit is) and
// read once answered; a failed read is reported as meters sharing that ID.
void WalkSecondaryDigits(bool fromLsb, const DigitPattern &start, const SearchSteps &steps);

} // namespace ravset
