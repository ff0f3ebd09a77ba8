#pragma once
// AES-128 as wireless M-Bus uses it: CBC for security mode 5, CTR for the extended link layer.
#include <QByteArray>
#include <QByteArrayView>
#include <array>
#include <cstdint>

#include "protocol/radio/RadioKeys.h"

namespace ravset::radio {

using AesBlock = std::array<std::uint8_t, 16>;

// AES-128-CBC decryption without padding; `data` is a whole number of 16-byte blocks.
QByteArray DecryptCbc(const AesKey &key, const AesBlock &iv, QByteArrayView data);

// AES-128-CTR (the same both ways) with `counter` as the first counter block; the block
// counter is its last byte and counts up by one per block.
QByteArray CryptCtr(const AesKey &key, const AesBlock &counter, QByteArrayView data);

} // namespace ravset::radio
