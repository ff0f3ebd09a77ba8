#include "protocol/decode/DataRecords.h"
#include "protocol/decode/Conversions.h"
#include "protocol/decode/MakerRules.h"
#include "protocol/decode/VifTables.h"

#include <algorithm>
#include <cmath>

namespace ravset {

namespace {

// The bytes most significant (last) first, as hex digits: the digit text of BCD fields and
// the hex forms of integer fields.
QString HexMostSignificantFirst(const std::uint8_t *bytes, int count)
{
    std::uint8_t reversed[8];
    std::reverse_copy(bytes, bytes + count, reversed);
    return HexDigits(reversed, count);
}

// Little-endian two's complement integer of 1 to 6 bytes.
std::int64_t SignedLittleEndian(const std::uint8_t *bytes, int count)
{
    std::uint64_t raw = 0;
    for (int k = count - 1; k >= 0; --k)
        raw = (raw << 8) | bytes[k];
    const unsigned shift = 64 - 8 * count;
    return static_cast<std::int64_t>(raw << shift) >> shift;
}

// The BCD digits (most significant byte last in the frame) as a number; false when a
// nibble is a hex digit A to F.
bool BcdValue(const std::uint8_t *bytes, int count, std::int64_t &value)
{
    value = 0;
    for (int k = count - 1; k >= 0; --k) {
        const int high = bytes[k] >> 4, low = bytes[k] & 0x0F;
        if (high > 9 || low > 9)
            return false;
        value = value * 100 + high * 10 + low;
    }
    return true;
}

bool IsDateVif(std::uint8_t vif)
{
    return vif == 0x6C || vif == 0x6D || vif == 0xEC || vif == 0xED;
}

QString ExceptionText() { return QStringLiteral("Exception "); }

// Significant digits of the Fixed format per integer and BCD coding (low nibble).
int FixedDigitsOf(int coding)
{
    switch (coding) {
    case 0x3: case 0xB: return 11;
    case 0x4: case 0xC: return 13;
    case 0x6: case 0xE: return 15;
    default: return 8;
    }
}

// Value text of a fixed-length field whose bytes all lie in the frame.
QString FixedFieldValue(int coding, const std::uint8_t *data, std::uint8_t vif, double scale,
                        QStringView separator)
{
    const bool fabricationNumber = vif == 0x78;
    switch (coding) {
    case 0x0:
        return QStringLiteral("No data ");
    case 0x1: case 0x2: case 0x3: case 0x4: case 0x6: {
        const int count = coding == 0x6 ? 6 : coding;
        if (fabricationNumber && coding >= 0x3) {
            const QString digits = HexMostSignificantFirst(data, count);
            return coding == 0x3 ? QStringLiteral("00") + digits : digits;
        }
        return FormatFixed(double(SignedLittleEndian(data, count)) * scale, FixedDigitsOf(coding), separator);
    }
    case 0x5:
        return DecodeReal32(QByteArrayView(data, 4), scale, separator);
    case 0x7:
        return QStringLiteral("64-bit integer not supported, but hex is: 0x") + HexMostSignificantFirst(data, 8);
    case 0x8:
        return QStringLiteral("Unrecognizable DIF, not decoded ");
    case 0x9: case 0xA: case 0xB: case 0xC: case 0xE: {
        const int count = coding == 0xE ? 6 : coding - 0x8;
        const bool digitsAsText = (fabricationNumber && (coding == 0xB || coding == 0xC || coding == 0xE))
                                  || (vif == 0x79 && coding == 0xC);
        if (digitsAsText)
            return HexMostSignificantFirst(data, count);
        std::int64_t value;
        if (!BcdValue(data, count, value))
            return ExceptionText();
        return FormatFixed(double(value) * scale, FixedDigitsOf(coding), separator);
    }
    default:
        return QString();
    }
}

// Bytes of variable-length data after its LVAR byte. F0h..F6h are the binary numbers of
// EN 13757-3 (16 to 64 bytes); the LVARs above them carry k = LVAR - F0h bytes up to FAh.
int LvarDataLength(int lvar)
{
    static constexpr int binaryNumberLengths[] = {16, 20, 24, 28, 32, 48, 64};
    if (lvar <= 0xBF)
        return lvar;
    if (lvar <= 0xEF)
        return lvar & 0x0F;
    if (lvar <= 0xF6)
        return binaryNumberLengths[lvar - 0xF0];
    if (lvar <= 0xFA)
        return lvar - 0xF0;
    return 0;
}

// Variable-length data: LVAR at `d`, the data after it.
void VariableFieldValue(const std::uint8_t *frame, qsizetype n, qsizetype d, DataFieldText &field)
{
    if (d >= n) {
        field.value = IncompleteDataText();
        field.length = 1;
        return;
    }
    const int lvar = frame[d];
    const int count = LvarDataLength(lvar);
    field.length = 1 + count;
    if (d + 1 + count > n) {
        field.value = IncompleteDataText();
        return;
    }
    const std::uint8_t *data = frame + d + 1;
    if (lvar <= 0xBF)
        field.value = TextInReadingOrder(data, count);
    else if (lvar <= 0xCF)
        field.value = HexDigits(data, count);
    else if (lvar <= 0xDF)
        field.value = QStringLiteral("-") + HexDigits(data, count);
    else if (lvar <= 0xEF)
        field.value = QStringLiteral("0x") + HexDigits(data, count);
    else if (lvar <= 0xFA)
        field.value = QStringLiteral("Floating point, to be defined in the future, but hex is: 0x")
                      + HexDigits(data, count);
    else
        field.value = QStringLiteral("Reserved for future use? ");
}

// A date or time text being written ("hh:mm:ss, dd.mm.yy", at most 19 characters).
class DateText {
public:
    // A small non-negative number without leading zeros (at most three digits).
    DateText &number(int value)
    {
        if (value >= 100)
            put(char16_t(u'0' + value / 100));
        if (value >= 10)
            put(char16_t(u'0' + value / 10 % 10));
        put(char16_t(u'0' + value % 10));
        return *this;
    }
    // ":" and minutes or seconds, with a leading zero below 10.
    DateText &clock(int value)
    {
        put(u':');
        if (value < 10)
            put(u'0');
        return number(value);
    }
    DateText &put(char16_t c)
    {
        m_text[m_size++] = c;
        return *this;
    }
    QString text() const { return QString(reinterpret_cast<const QChar *>(m_text), m_size); }

private:
    char16_t m_text[24];
    int m_size = 0;
};

} // namespace

QString IncompleteDataText()
{
    return QStringLiteral("Incomplete data");
}

int DataFieldLength(std::uint8_t dif)
{
    static constexpr int lengths[16] = {0, 1, 2, 3, 4, 4, 6, 8, 0, 1, 2, 3, 4,
                                        VariableFieldLength, 6, SpecialFunctionField};
    return lengths[dif & 0x0F];
}

FunctionInfo FunctionText(std::uint8_t dif)
{
    static const QString texts[16] = {
        QStringLiteral("Instantenous value "),
        QStringLiteral("Maximum value "),
        QStringLiteral("Minimum value "),
        QStringLiteral("Value during Error state "),
        QStringLiteral("Storage number, Instantenous value "),
        QStringLiteral("Storage number, Maximum value "),
        QStringLiteral("Storage number, Minimum value "),
        QStringLiteral("Storage number, Value during Error state "),
        QStringLiteral("Instantenous value, Extension "),
        QStringLiteral("Maximum value, Extension "),
        QStringLiteral("Minimum value, Extension "),
        QStringLiteral("Value during error state, Extension "),
        QStringLiteral("Storage number, Instantenous value, Extension "),
        QStringLiteral("Storage number, Maximum value, Extension "),
        QStringLiteral("Storage number, Minimum value, Extension "),
        QStringLiteral("Storage number, Value during Error state, Extension "),
    };
    return {texts[dif >> 4], (dif & 0x80) != 0};
}

QString DifeText(std::uint8_t dife)
{
    static const auto texts = TableOf<256>([](int b) {
        QString text = QStringLiteral("Storage is: ");
        const int storage = b & 0x0F;
        if (storage < 10)
            text += QChar(u'0' + storage);
        text += QStringLiteral(", Tariff is: ");
        text += QChar(u'0' + ((b >> 4) & 3));
        text += QChar(u' ');
        return text;
    });
    return texts[dife];
}

DataInformation ReadDataInformation(const std::uint8_t *bytes, qsizetype count)
{
    constexpr qsizetype MaximumDifes = 10;
    DataInformation info;
    if (count < 1)
        return info;
    const std::uint8_t dif = bytes[0];
    info.function = DataFunction((dif >> 4) & 0x03);
    info.storage = (dif >> 6) & 0x01;
    const qsizetype difes = count - 1;
    if (difes > MaximumDifes) {
        info.numbersKnown = false;
        info.storage = 0;
        return info;
    }
    for (qsizetype k = 0; k < difes; ++k) {
        const std::uint8_t dife = bytes[1 + k];
        info.storage |= qint64(dife & 0x0F) << (1 + 4 * k);
        info.tariff |= ((dife >> 4) & 0x03) << (2 * k);
        info.subunit |= ((dife >> 6) & 0x01) << k;
    }
    return info;
}

QString DecodeDateTime(std::uint8_t vif, QByteArrayView data)
{
    const auto b = [&](int k) { return std::uint8_t(data[k]); };
    DateText text;
    if (vif == 0x6C || vif == 0xEC) {
        if (data.size() < 2)
            return IncompleteDataText();
        text.number(b(0) & 0x1F).put(u'.').number(b(1) & 0x0F).put(u'.').number((b(1) >> 4) * 8 + (b(0) >> 5));
        return text.text();
    }
    if (vif == 0x6D || vif == 0xED) {
        if (data.size() < 4)
            return IncompleteDataText();
        // Type I (six bytes) puts the seconds before the four bytes of type F.
        const bool withSeconds = data.size() == 6;
        const int f = withSeconds ? 1 : 0;
        text.number(b(f + 1) & 0x1F).clock(b(f) & 0x3F);
        if (withSeconds)
            text.clock(b(0) & 0x3F);
        text.put(u',').put(u' ').number(b(f + 2) & 0x1F).put(u'.').number(b(f + 3) & 0x0F).put(u'.');
        text.number((b(f + 3) >> 4) * 8 + (b(f + 2) >> 5));
        return text.text();
    }
    return QStringLiteral("Exception decoding DateTime");
}

QString DecodeReal32(QByteArrayView data, double scale, QStringView separator)
{
    if (data.size() < 4)
        return IncompleteDataText();
    std::uint32_t bits = 0;
    for (int k = 3; k >= 0; --k)
        bits = (bits << 8) | std::uint8_t(data[k]);
    const int exponent = (bits >> 23) & 0xFF;
    if (exponent == 255)
        return QStringLiteral("NaN or Infinite");
    const std::uint32_t mantissa = bits & 0x7FFFFF;
    // The normal formula for every exponent, rounded to single precision.
    const float magnitude = float(std::ldexp(1.0 + double(mantissa) / 8388608.0, exponent - 127));
    const QString text = FormatFixed(double(magnitude) * scale, 9, separator, 5);
    return (bits & 0x80000000u) ? QStringLiteral("-") + text : text;
}

namespace {

// The function text of the DIF at difIndex, with the text of its first DIFE.
QString FunctionTextAt(const std::uint8_t *bytes, qsizetype n, qsizetype difIndex)
{
    const FunctionInfo function = FunctionText(bytes[difIndex]);
    if (function.extension && difIndex + 1 < n)
        return function.text + DifeText(bytes[difIndex + 1]);
    return function.text;
}

// Value text and length of the field of `dif` whose data starts at dataIndex.
void DecodeFieldValue(const std::uint8_t *bytes, qsizetype n, std::uint8_t dif, qsizetype dataIndex,
                      std::uint8_t vif, double scale, QStringView separator, DataFieldText &field)
{
    const int coding = dif & 0x0F;
    const int fixedLength = DataFieldLength(dif);
    if (IsDateVif(vif)) {
        field.length = coding == 0xD ? 5 : std::max(fixedLength, 0);
        // A date and time in a 48-bit field carries the seconds too (type I).
        const int dateBytes = (vif & 0x7F) == 0x6C ? 2 : coding == 0x6 ? 6 : 4;
        const qsizetype needed = std::max<qsizetype>(dateBytes, field.length);
        field.value = dataIndex + needed <= n
                          ? DecodeDateTime(vif, QByteArrayView(bytes + dataIndex, dateBytes))
                          : IncompleteDataText();
        return;
    }
    if (coding == 0xD) {
        VariableFieldValue(bytes, n, dataIndex, field);
        return;
    }
    field.length = std::max(fixedLength, 0);
    if (dataIndex + field.length > n) {
        field.value = IncompleteDataText();
        return;
    }
    field.value = FixedFieldValue(coding, bytes + dataIndex, vif, scale, separator);
}

} // namespace

DataFieldText DecodeDataField(const QByteArray &frame, qsizetype difIndex, qsizetype dataIndex,
                              std::uint8_t vif, double scale, QStringView separator)
{
    const auto *bytes = reinterpret_cast<const std::uint8_t *>(frame.constData());
    const qsizetype n = frame.size();
    DataFieldText field;
    if (difIndex < 0 || difIndex >= n) {
        field.value = IncompleteDataText();
        return field;
    }
    field.function = FunctionTextAt(bytes, n, difIndex);
    DecodeFieldValue(bytes, n, bytes[difIndex], dataIndex, vif, scale, separator, field);
    return field;
}

namespace {

// The walk's state for one frame.
class RecordWalker {
public:
    RecordWalker(const QByteArray &frame, const DecodeOptions &options, RecordWalk &walk)
        : frame_(frame), bytes_(reinterpret_cast<const std::uint8_t *>(frame.constData())),
          n_(frame.size()), options_(options), walk_(walk) {}

    void run(qsizetype start)
    {
        // A record takes at least two bytes and usually four or more.
        const qsizetype expected = std::max<qsizetype>(n_ - start, 0) / 4 + 2;
        walk_.records.reserve(expected);
        if (options_.reportRows)
            walk_.reportRows.reserve(expected);
        qsizetype i = start;
        int number = 1;
        while (i < n_ - 2) {
            const std::uint8_t dif = bytes_[i];
            if (dif == 0x2F) {
                if (options_.fullRead)
                    walk_.reportLines << QStringLiteral("DIF:2F, Idle filtering, skipping...");
                ++i;
                continue;
            }
            if ((dif & 0x0F) == 0x0F) {
                manufacturerBlock(i, number);
                return;
            }
            const qsizetype v = chainEnd(i);
            if (v >= n_ - 2)
                return;
            qsizetype d = chainEnd(v);
            if (d >= n_ - 2)
                return;
            const VifInfo info = LookupVif(frame_, v);
            if (info.textLength > 0)
                d += info.textLength + 1;
            DataFieldText field;
            // The function text shows only in the report.
            if (options_.fullRead || options_.reportRows)
                field.function = FunctionTextAt(bytes_, n_, i);
            DecodeFieldValue(bytes_, n_, dif, d, bytes_[v], info.scale, options_.decimalSeparator, field);
            emitRecord(number, i, v, d, info, field);
            ++number;
            i = d + field.length;
        }
    }

private:
    // Index after a chain of bytes that each carry bit 7 while another follows, stopping at
    // the checksum byte.
    qsizetype chainEnd(qsizetype j) const
    {
        bool more;
        do {
            more = bytes_[j] & 0x80;
            ++j;
        } while (more && j < n_ - 2);
        return j;
    }

    void emitRecord(int number, qsizetype i, qsizetype v, qsizetype d, const VifInfo &info,
                    DataFieldText &field)
    {
        DecodedRecord &record = walk_.records.emplaceBack();
        record.number = DecimalText(number);
        record.value = std::move(field.value);
        record.unit = info.unit;
        record.quantity = info.quantity;
        record.difBytes = HexDigits(bytes_ + i, v - i, true);
        record.vif = HexByte(bytes_[v]);
        record.information = ReadDataInformation(bytes_ + i, v - i);
        // After a plain text that the frame cuts short, show only the bytes that are there.
        record.vifeBytes = HexDigits(bytes_ + v + 1, std::min(d, n_) - v - 1, true);
        if (options_.fullRead) {
            walk_.reportLines << Joined({u"DIF,DIFE=", record.difBytes, u"; VIF, VIFE=", record.vif, u" ",
                                         record.vifeBytes, u"; ", field.function, u", ", record.value, u" ",
                                         record.unit, u", ", record.quantity});
        }
        if (options_.reportRows)
            walk_.reportRows.append(QStringList{field.function, record.value, record.unit, record.quantity});
    }

    void manufacturerBlock(qsizetype i, int number)
    {
        const std::uint8_t dif = bytes_[i];
        const QString bytesText = HexDigits(bytes_ + i + 1, n_ - 3 - i, true);
        if (options_.fullRead)
            walk_.reportLines << Joined({u"DIF:", HexByte(bytes_[i]), u", Manufacturer specific: ", bytesText});
        if (options_.reportRows)
            walk_.reportRows.append(QStringList{QString(), QString(), QStringLiteral("Manf. specific"), bytesText});
        DecodedRecord block;
        block.number = DecimalText(number);
        block.value = bytesText;
        block.quantity = QStringLiteral("Manf. secific");
        walk_.records.append(block);

        const MakerRules &maker = MakerRulesOf(FrameManufacturer(frame_));
        if (maker.blockVolume && options_.decodeApator) {
            const ApatorValue read = maker.blockVolume(frame_, i, options_.decimalSeparator);
            if (!read.error.isEmpty())
                walk_.logLines << QStringLiteral("Exception ") + maker.blockVolumeName.toString() + QStringLiteral(" - ") + read.error;
            if (!read.value)
                return;
            DecodedRecord volume;
            volume.number = DecimalText(number + 1);
            volume.value = *read.value;
            volume.unit = QStringLiteral("m3");
            volume.quantity = maker.blockVolumeName.toString();
            walk_.records.append(volume);
        }
        walk_.moreRecordsFollow = dif == 0x1F;
    }

    const QByteArray &frame_;
    const std::uint8_t *bytes_;
    qsizetype n_;
    const DecodeOptions &options_;
    RecordWalk &walk_;
};

} // namespace

RecordWalk DecodeRecords(const QByteArray &frame, const DecodeOptions &options, qsizetype start)
{
    RecordWalk walk;
    RecordWalker(frame, options, walk).run(std::max<qsizetype>(start, 0));
    return walk;
}

} // namespace ravset
