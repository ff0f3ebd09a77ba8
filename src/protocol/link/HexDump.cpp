#include "protocol/link/HexDump.h"

namespace ravset {

QString HexDump(const QByteArray &bytes)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    const qsizetype shown = std::min<qsizetype>(bytes.size(), HexDumpMaxBytes);
    QString text(shown * 3, Qt::Uninitialized);
    QChar *out = text.data();
    for (qsizetype i = 0; i < shown; ++i) {
        const auto b = static_cast<unsigned char>(bytes.at(i));
        *out++ = QLatin1Char(digits[b >> 4]);
        *out++ = QLatin1Char(digits[b & 0x0F]);
        *out++ = QLatin1Char(' ');
    }
    if (shown < bytes.size())
        text += QStringLiteral("... (") + QString::number(bytes.size()) + QStringLiteral(" bytes)");
    return text;
}

} // namespace ravset
