#pragma once
// The simulator's own wireless M-Bus sender side: block CRCs and AES-128 as a meter applies
// them. Written apart from the program's decoder, so a mistake made in one is caught by the
// other.
#include <QByteArray>

namespace ravset::sim {

// EN 13757-4's CRC (x^16 + x^13 + x^12 + x^11 + x^10 + x^8 + x^6 + x^5 + x^2 + 1, start 0,
// inverted), bit by bit.
quint16 RadioCrc(const QByteArray &bytes);

// A telegram (from L, L counting the bytes after it) with the CRCs of frame format A put in.
QByteArray WithFormatACrcs(const QByteArray &telegram);
// The same for frame format B, whose L counts the CRCs: `telegram`'s L is raised by them.
QByteArray WithFormatBCrcs(const QByteArray &telegram);

// AES-128-CBC encryption of whole blocks, and AES-128-CTR, with a 16-byte key and IV.
QByteArray EncryptCbc(const QByteArray &key, const QByteArray &iv, const QByteArray &plain);
QByteArray EncryptCtr(const QByteArray &key, const QByteArray &counter, const QByteArray &plain);

} // namespace ravset::sim
