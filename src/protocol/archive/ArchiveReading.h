#pragma once
#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringView>
#include <optional>

#include "protocol/decode/DataRecords.h"

namespace ravset {
struct DecodedTelegram;
}
namespace ravset::radio {
struct RadioTelegram;
}

namespace ravset::archive {

// How the answer reached the program: a wired meter's RSP_UD, or a radio telegram a
// receiver passed on.
enum class Source { Wired, Radio };
QString SourceName(Source source);                 // "wired", "radio"
std::optional<Source> SourceFromName(QStringView name);

// One data record of a read-out, as the decoder gave it.
struct ArchivedRecord {
    int number = 0;       // its number in the telegram, from 1
    QString value;        // the decoder's value text, a number's decimal mark written "."
    std::optional<double> numeric; // the value as a number, when it is one
    QString unit;
    QString quantity;
    // "instantaneous", "maximum", "minimum" or "error"; empty for the manufacturer block and
    // the values read inside it, which have no DIF of their own.
    QString function;
    // The DIF chain's numbers; empty when the record has none or the chain is too long to count.
    std::optional<qint64> storage;
    std::optional<int> tariff;
    std::optional<int> subunit;
    QString dif;          // DIF and DIFE bytes, "04" or "84 10"
    QString vif;          // VIF and VIFE bytes, "13" or "FD 17"

    friend bool operator==(const ArchivedRecord &, const ArchivedRecord &) = default;
};

// One decoded answer as the archive keeps it.
struct ArchivedReading {
    QString uid;          // unique over every archive, so a reading sent twice is stored once
    qint64 timeMs = 0;    // when it was decoded, UTC milliseconds since 1970
    Source source = Source::Wired;
    QString channel;      // the way it came ("LAN adapter 127.0.0.1:10001")
    QString meterId;      // 8 characters
    QString manufacturer;
    int version = 0;
    QString medium;
    std::optional<int> address; // the primary address; none for a radio telegram
    int accessNumber = 0;
    int status = 0;
    QByteArray telegram;  // the frame as received
    QString mainValue;    // the meter table's value and unit
    std::optional<double> mainNumeric;
    QString mainUnit;
    QList<ArchivedRecord> records;

    QDateTime time() const { return QDateTime::fromMSecsSinceEpoch(timeMs, Qt::UTC); }
    friend bool operator==(const ArchivedReading &, const ArchivedReading &) = default;
};

// The value text of a number as the archive keeps it: the decoder's decimal mark
// `decimalSeparator` becomes "."; any other text stays as it is. `numeric` gets the number.
QString ArchivedValueText(const QString &value, QStringView decimalSeparator, std::optional<double> *numeric);

// One record of the decoder's list.
ArchivedRecord ArchivedRecordOf(const DecodedRecord &record, QStringView decimalSeparator);

// The decoder's main value and records into a reading whose header is filled: what a wired
// answer and a radio telegram share (a radio telegram's reading is its header, Source::Radio
// and no address, then this).
void SetDecodedValues(ArchivedReading &reading, const RecordWalk &walk, const QString &mainValue,
                      const QString &mainUnit, QStringView decimalSeparator);

// A usable decoded wired answer with its frame, the time it was decoded and the channel it
// came by. `decimalSeparator` is the one the decoder wrote its numbers with. A fresh uid.
ArchivedReading ReadingOfTelegram(const DecodedTelegram &decoded, const QByteArray &frame, const QDateTime &when,
                                  const QString &channel, QStringView decimalSeparator);

// A decoded radio telegram as a receiver passed it on (`received`, encrypted where it was),
// under the meter its values belong to (the long header's identity, else the sender's),
// without a primary address. A fresh uid.
ArchivedReading ReadingOfRadioTelegram(const radio::RadioTelegram &decoded, const QByteArray &received,
                                       const QDateTime &when, const QString &channel, QStringView decimalSeparator);

// A fresh uid for a reading.
QString NewReadingUid();

} // namespace ravset::archive
