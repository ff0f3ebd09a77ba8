#include "protocol/archive/ArchiveReading.h"

#include <QUuid>
#include <cmath>

#include "protocol/decode/Conversions.h"
#include "protocol/decode/DataRecords.h"
#include "protocol/decode/RecordJson.h"
#include "protocol/decode/Telegram.h"
#include "protocol/radio/RadioDecoder.h"
#include "protocol/radio/RadioNames.h"

namespace ravset::archive {

QString SourceName(Source source)
{
    return source == Source::Radio ? QStringLiteral("radio") : QStringLiteral("wired");
}

std::optional<Source> SourceFromName(QStringView name)
{
    if (name == u"wired")
        return Source::Wired;
    if (name == u"radio")
        return Source::Radio;
    return std::nullopt;
}

QString ArchivedValueText(const QString &value, QStringView decimalSeparator, std::optional<double> *numeric)
{
    bool ok = false;
    const double number = ParseFixed(value, decimalSeparator, &ok);
    if (numeric)
        *numeric = ok && std::isfinite(number) ? std::optional<double>(number) : std::nullopt;
    if (!ok || decimalSeparator == u".")
        return value;
    QString text = value;
    return text.replace(decimalSeparator.toString(), QStringLiteral("."));
}

ArchivedRecord ArchivedRecordOf(const DecodedRecord &record, QStringView decimalSeparator)
{
    ArchivedRecord r;
    r.number = record.number.toInt();
    r.value = ArchivedValueText(record.value, decimalSeparator, &r.numeric);
    r.unit = record.unit;
    r.quantity = record.quantity;
    if (const std::optional<DataInformation> &info = record.information) {
        r.function = FunctionName(info->function);
        if (info->numbersKnown) {
            r.storage = info->storage;
            r.tariff = info->tariff;
            r.subunit = info->subunit;
        }
    }
    r.dif = record.difBytes.trimmed();
    r.vif = (record.vif + QLatin1Char(' ') + record.vifeBytes).trimmed();
    return r;
}

namespace {
// A reading's own part: its uid, time, source and channel.
ArchivedReading NewReading(Source source, const QDateTime &when, const QString &channel)
{
    ArchivedReading reading;
    reading.uid = NewReadingUid();
    reading.timeMs = when.toMSecsSinceEpoch();
    reading.source = source;
    reading.channel = channel;
    return reading;
}
} // namespace

ArchivedReading ReadingOfTelegram(const DecodedTelegram &decoded, const QByteArray &frame, const QDateTime &when,
                                  const QString &channel, QStringView decimalSeparator)
{
    const ResponseHeader &h = decoded.header;
    ArchivedReading reading = NewReading(Source::Wired, when, channel);
    reading.meterId = h.id;
    reading.manufacturer = h.manufacturer;
    reading.version = h.version.toInt();
    reading.medium = h.medium;
    bool addressOk = false;
    const int address = h.address.toInt(&addressOk);
    if (addressOk)
        reading.address = address;
    reading.accessNumber = h.accessNumber.toInt();
    reading.status = h.status.toInt(nullptr, 16);
    reading.telegram = frame;
    SetDecodedValues(reading, decoded.walk, decoded.mainValue, decoded.mainUnit, decimalSeparator);
    return reading;
}

ArchivedReading ReadingOfRadioTelegram(const radio::RadioTelegram &decoded, const QByteArray &received,
                                       const QDateTime &when, const QString &channel, QStringView decimalSeparator)
{
    const radio::RadioIdentity &meter = decoded.meter();
    ArchivedReading reading = NewReading(Source::Radio, when, channel);
    reading.meterId = meter.id;
    reading.manufacturer = meter.manufacturer;
    reading.version = meter.version;
    reading.medium = radio::DeviceTypeName(std::uint8_t(meter.deviceType));
    reading.accessNumber = decoded.accessNumber.value_or(0);
    reading.status = decoded.status.value_or(0);
    reading.telegram = received;
    SetDecodedValues(reading, decoded.walk, decoded.mainValue, decoded.mainUnit, decimalSeparator);
    return reading;
}

void SetDecodedValues(ArchivedReading &reading, const RecordWalk &walk, const QString &mainValue,
                      const QString &mainUnit, QStringView decimalSeparator)
{
    reading.mainValue = ArchivedValueText(mainValue, decimalSeparator, &reading.mainNumeric);
    reading.mainUnit = mainUnit;
    reading.records.clear();
    reading.records.reserve(walk.records.size());
    for (const DecodedRecord &record : walk.records)
        reading.records.append(ArchivedRecordOf(record, decimalSeparator));
}

QString NewReadingUid()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

} // namespace ravset::archive
