#pragma once
// Read-outs for the archive's tests, decoded from real answers: a heat meter whose energy
// (its main value) and volume the test chooses.
#include <QByteArray>
#include <QDateTime>
#include <QString>

#include "decode/TelegramBuilder.h"
#include "protocol/archive/ArchiveReading.h"
#include "protocol/decode/Telegram.h"

namespace ravset::testing {

// Four bytes, least significant first.
inline QByteArray LittleEndian32(quint32 value)
{
    QByteArray bytes;
    for (int k = 0; k < 4; ++k)
        bytes.append(char((value >> (8 * k)) & 0xFF));
    return bytes;
}

// The 8-digit BCD field of a number below 10^8: its decimal digits read as hex digits.
inline QByteArray Bcd8(quint32 value)
{
    return LittleEndian32(QString::number(value).toUInt(nullptr, 16));
}

// The answer of heat meter `id` (8 digits) at `address`: energy `kWh` (BCD, DIF 0Ch), volume
// `litres` (DIF 04h, VIF 13h), a stored energy (storage 1) and the manufacturer block.
inline QByteArray HeatMeterAnswer(const QString &id, quint32 kWh, quint32 litres, quint8 address = 1)
{
    MeterHeader h = Meter("HTM", 0x04);
    h.address = address;
    h.id = id.toUInt(nullptr, 16);
    const QByteArray records = QByteArray::fromHex("0C06") + Bcd8(kWh) + QByteArray::fromHex("0413")
                               + LittleEndian32(litres) + QByteArray::fromHex("4C06") + Bcd8(kWh / 2)
                               + QByteArray::fromHex("0F0102");
    return Response(records, h);
}

// That answer decoded and stamped as the archive stamps it.
inline archive::ArchivedReading HeatReading(const QString &id, qint64 timeMs, quint32 kWh, quint32 litres = 1000,
                                             const QString &channel = QStringLiteral("serial /dev/ttyS0"))
{
    const QByteArray frame = HeatMeterAnswer(id, kWh, litres);
    const DecodedTelegram decoded = DecodeTelegram(frame, DecodeOptions{});
    return archive::ReadingOfTelegram(decoded, frame, QDateTime::fromMSecsSinceEpoch(timeMs, Qt::UTC), channel,
                                      DecodeOptions::SystemDecimalSeparator());
}

} // namespace ravset::testing
