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
