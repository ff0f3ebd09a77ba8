#pragma once
#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <cstdint>

namespace ravset::sim {

// How far the simulated time has run, so that counters grow between reads.
struct Progress {
    double hours = 0;   // simulated hours since the bus started
    int reads = 0;      // fresh answers the meter has sent before this one
    QDateTime now;      // the meter's clock for "now" date records
    bool frozen = false;// values stay at their base: neither time nor reads move them
};

// A value that grows plausibly: base + perHour * hours + perRead * reads.
struct GrowingValue {
    double base = 0;
    double perHour = 0;
    double perRead = 0;
    double at(const Progress &p) const
    {
        return p.frozen ? base : base + perHour * p.hours + perRead * p.reads;
    }
};

// One EN 13757-3 data record as the meter sends it. The DIF (with its DIFEs) decides the
// data coding, the VIF (with its VIFEs) the meaning; the value is the raw number the
// data field carries (a count of the VIF's unit, e.g. litres for VIF 13h).
struct RecordShape {
    QByteArray dif;         // DIF and DIFEs
    QByteArray vif;         // VIF and VIFEs (for plain-text VIF 7Ch: length and text too)
    GrowingValue value;
    QString text;           // variable-length ASCII data (DIF low nibble Dh)
    QString date;           // date records (VIF 6Ch/6Dh): ISO date or date-time, or "now"
    bool counter = false;   // the meter's counter: target of counter-value and unit settings

    std::uint8_t coding() const { return dif.isEmpty() ? 0 : static_cast<std::uint8_t>(dif.at(0)) & 0x0F; }
    bool isDate() const;
    bool isFiller() const { return dif.size() == 1 && static_cast<std::uint8_t>(dif.at(0)) == 0x2F; }
    QByteArray encode(const Progress &p) const;

    QJsonObject toJson() const;
    static bool fromJson(const QJsonObject &o, RecordShape &out, QString &error);
};

// A raw 32-bit counter inside a manufacturer-specific block, least significant byte first.
struct BlockCounter {
    int offset = 0;        // from the first byte after the block's DIF
    GrowingValue value;
};

// One telegram of a meter's answer: its records and its manufacturer-specific bytes.
struct TelegramShape {
    QList<RecordShape> records;
    QByteArray mfr;                 // bytes after DIF 0Fh (or 1Fh when more telegrams follow)
    QList<BlockCounter> mfrCounters;

    // The records part of the answer; `moreFollow` ends it with DIF 1Fh instead of 0Fh.
    QByteArray encode(const Progress &p, bool moreFollow) const;

    QJsonObject toJson() const;
    static bool fromJson(const QJsonObject &o, TelegramShape &out, QString &error);
};

// Data length of a DIF coding (low nibble), -1 for variable length and special functions.
int CodingLength(std::uint8_t coding);

// Hex text "0C13" <-> bytes; spaces are allowed in the text.
bool ParseHex(const QString &text, QByteArray &out);
QString HexText(const QByteArray &bytes);

// The EN 13757-3 date (type G, 2 bytes) and date-time (type F, 4 bytes) codings.
QByteArray EncodeDateG(const QDate &date);
QByteArray EncodeDateTimeF(const QDateTime &dt);

} // namespace ravset::sim
