#pragma once
// Builds RSP_UD answers the way meters send them, for the decoder's tests.
#include <QByteArray>
#include <QString>
#include "protocol/decode/Conversions.h"
#include "protocol/link/Frames.h"

namespace ravset::testing {

struct MeterHeader {
    quint8 address = 5;
    quint32 id = 0x12345678; // BCD digits, least significant byte first on the wire
    QString manufacturer = QStringLiteral("BMT");
    quint8 version = 0x15;
    quint8 medium = 0x04;
    quint8 access = 0x2A;
    quint8 status = 0x00;
};

inline QByteArray Hex(const char *hex)
{
    return QByteArray::fromHex(hex);
}

// The 12-byte fixed header that follows the CI field.
inline QByteArray FixedHeader(const MeterHeader &h)
{
    const int mfr = PackManufacturer(h.manufacturer);
    QByteArray bytes;
    for (int k = 0; k < 4; ++k)
        bytes.append(char((h.id >> (8 * k)) & 0xFF));
    bytes.append(char(mfr & 0xFF)).append(char(mfr >> 8));
    bytes.append(char(h.version)).append(char(h.medium)).append(char(h.access)).append(char(h.status));
    bytes.append(2, '\0'); // signature
    return bytes;
}

// A complete long frame: 68 L L 68 08 A 72, fixed header, the records, checksum, 16.
inline QByteArray Response(const QByteArray &records, const MeterHeader &h = {})
{
    return BuildLongFrame(mbus::RSP_UD, h.address, mbus::CI_RspUdVariable, FixedHeader(h) + records);
}

inline QByteArray Response(const char *recordsHex, const MeterHeader &h = {})
{
    return Response(Hex(recordsHex), h);
}

inline MeterHeader Meter(const char *manufacturer, quint8 medium)
{
    MeterHeader h;
    h.manufacturer = QString::fromLatin1(manufacturer);
    h.medium = medium;
    return h;
}

// An Apator water meter's answer with L field 3Ch: idle fillers put the manufacturer block
// (opened by `blockDif`) at index 40, and the four value bytes at 52 to 55.
inline QByteArray ApatorAnswer(const char *valueHex, char blockDif = '\x0F')
{
    const QByteArray fillers(21, '\x2F');
    QByteArray block(0x3C - 15 - 21, '\0');
    block[0] = blockDif;
    block.replace(12, 4, Hex(valueHex));
    return Response(fillers + block, Meter("APA", 0x07));
}

} // namespace ravset::testing
