#include "protocol/network/AddressClash.h"

#include <QStringList>
#include <optional>

namespace ravset {

namespace {
std::optional<int> addressOf(const QString &text)
{
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    return ok && value >= 0 && !text.startsWith(u'+') ? std::optional(value) : std::nullopt;
}

QString meterText(const QString &id) { return id.isEmpty() ? QStringLiteral("without ID") : id; }
} // namespace

QList<AddressClash> FindAddressClashes(const QVector<AddressHolder> &holders, const QVector<AddressHolder> &planned)
{
    QList<AddressClash> clashes;
    for (const AddressHolder &plan : planned) {
        const std::optional<int> address = addressOf(plan.address);
        if (!address)
            continue;
        for (const AddressHolder &holder : holders) {
            const bool sameMeter = (plan.row > 0 && holder.row == plan.row) || (!plan.id.isEmpty() && holder.id == plan.id);
            if (sameMeter || addressOf(holder.address) != address)
                continue;
            clashes.append({plan.row, plan.id, *address, holder});
            break;
        }
    }
    return clashes;
}

QString AddressClashLines(const QList<AddressClash> &clashes, int listed)
{
    QStringList lines;
    for (const AddressClash &c : clashes) {
        if (lines.size() == listed) {
            lines << QStringLiteral("... and %1 more").arg(clashes.size() - listed);
            break;
        }
        const QString holder = c.holder.row > 0
                                   ? QStringLiteral("meter %1 (row %2)").arg(meterText(c.holder.id)).arg(c.holder.row)
                                   : c.holder.name;
        lines << QStringLiteral("address %1 (row %2, meter %3) is taken by %4")
                     .arg(c.address)
                     .arg(c.row)
                     .arg(meterText(c.id), holder);
    }
    return lines.join(QLatin1Char('\n'));
}

} // namespace ravset
