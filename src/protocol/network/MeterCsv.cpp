#include "protocol/network/MeterCsv.h"

#include <QRegularExpression>

namespace ravset::metercsv {

QString ExportValueText(const QString &value, const QString &decimalSeparator)
{
    if (decimalSeparator.isEmpty())
        return value;
    static const QRegularExpression number(
        QStringLiteral("^([+-]?)([0-9]+)([.,])([0-9]+)([eE][+-]?[0-9]+)?$"));
    const QRegularExpressionMatch m = number.match(value);
    if (!m.hasMatch())
        return value; // an integer, a text, or nothing: no decimal mark to replace
    return m.captured(1) + m.captured(2) + decimalSeparator.at(0) + m.captured(4) + m.captured(5);
}

QByteArray ExportTableText(const QVector<QStringList> &dataRows, const QString &exportSeparator,
                           const QString &decimalSeparator)
{
    const QString separator = exportSeparator.left(1);
    QString text;
    for (const QStringList &row : dataRows) {
        for (int c = 0; c < row.size(); ++c) {
            text += c == ValueColumn ? ExportValueText(row[c], decimalSeparator) : row[c];
            text += separator;
        }
        text += QStringLiteral("\r\n");
    }
    return text.toLatin1();
}

namespace {
QStringList splitLines(const QString &text)
{
    QStringList lines;
    QString current;
    for (int i = 0; i < text.size(); ++i) {
        const QChar ch = text.at(i);
        if (ch == QLatin1Char('\r') || ch == QLatin1Char('\n')) {
            lines.append(current);
            current.clear();
            if (ch == QLatin1Char('\r') && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n'))
                ++i;
            continue;
        }
        current += ch;
    }
    if (!current.isEmpty())
        lines.append(current);
    return lines;
}
} // namespace

namespace {
// The start of a field as a reason quotes it: long garbage stays readable.
QString quoted(const QString &text)
{
    const QString shown = text.size() > 20 ? text.left(20) + QStringLiteral("...") : text;
    return QStringLiteral("\"%1\"").arg(shown);
}

bool isControl(QChar c)
{
    const char16_t u = c.unicode();
    return (u < 0x20 && u != u'\t') || (u >= 0x7F && u < 0xA0);
}
} // namespace

QString IdFieldFault(const QString &text)
{
    if (text.isEmpty())
        return {};
    bool hex = text.size() == 8;
    for (const QChar c : text)
        hex = hex && ((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F'));
    return hex ? QString() : QStringLiteral("the ID %1 is not 8 characters of 0-9 and A-F").arg(quoted(text));
}

QString AddressFieldFault(const QString &text)
{
    if (text.isEmpty())
        return {};
    bool digits = text.size() <= 3;
    for (const QChar c : text)
        digits = digits && c >= u'0' && c <= u'9';
    return digits && text.toInt() <= 255
               ? QString()
               : QStringLiteral("the address %1 is no primary address (0 to 255)").arg(quoted(text));
}

TableFileFault CheckTableText(const QByteArray &fileText, const QString &exportSeparator)
{
    const QStringList lines = splitLines(QString::fromLatin1(fileText));
    if (lines.isEmpty())
        return {0, QStringLiteral("the file holds no line")};
    const QString separator = exportSeparator.left(1);
    for (int i = 0; i < lines.size() && i < MaxImportedRows; ++i) {
        const QString &line = lines[i];
        if (line.isEmpty())
            continue; // an empty row
        for (const QChar c : line)
            if (isControl(c))
                return {i + 1, QStringLiteral("it holds a control character (code %1): not a text file")
                                   .arg(c.unicode(), 2, 16, QLatin1Char('0'))};
        if (separator.isEmpty() || !line.contains(separator))
            return {i + 1, QStringLiteral("it holds no field ended by the separator \"%1\"").arg(separator)};
        const ImportResult row = ParseTableText(line.toLatin1(), separator);
        if (row.tooManyFields)
            return {i + 1, QStringLiteral("it holds more than %1 fields").arg(MaxFieldsPerLine)};
        const QStringList &fields = row.rows.value(0);
        if (const QString fault = IdFieldFault(fields.value(0)); !fault.isEmpty())
            return {i + 1, fault};
        if (const QString fault = AddressFieldFault(fields.value(1)); !fault.isEmpty())
            return {i + 1, fault};
    }
    return {};
}

ImportResult ParseTableText(const QByteArray &fileText, const QString &exportSeparator)
{
    return ParseSeparatedText(fileText, exportSeparator, SeparatedLimits{});
}

ImportResult ParseSeparatedText(const QByteArray &fileText, const QString &exportSeparator,
                                const SeparatedLimits &limits)
{
    ImportResult result;
    const QStringList lines = splitLines(QString::fromLatin1(fileText));
    const bool hasSeparator = !exportSeparator.isEmpty();
    const QChar separator = hasSeparator ? exportSeparator.at(0) : QChar();
    for (const QString &line : lines) {
        if (result.rows.size() >= limits.maxRows)
            break;
        QStringList fields;
        QString field;
        for (const QChar ch : line) {
            if (!hasSeparator || ch != separator) {
                field += ch;
                continue;
            }
            if (fields.size() == limits.maxFields) {
                result.tooManyFields = true;
                return result;
            }
            const int length = limits.fieldLength ? limits.fieldLength(int(fields.size())) : MaxFieldLength;
            fields.append(field.left(length));
            field.clear();
        }
        result.rows.append(fields);
    }
    return result;
}

} // namespace ravset::metercsv
