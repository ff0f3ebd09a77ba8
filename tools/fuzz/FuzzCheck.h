#pragma once
// What every fuzz target shares: a check that stops the run where a rule is broken, and the
// input as Qt's bytes.
#include <QByteArray>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace ravset::fuzz {

inline void Require(bool condition)
{
    if (!condition)
        std::abort();
}

inline QByteArray Bytes(const std::uint8_t *data, std::size_t size)
{
    return QByteArray(reinterpret_cast<const char *>(data), qsizetype(size));
}

} // namespace ravset::fuzz
