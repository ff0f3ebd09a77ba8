#include "engine/tamrix/RadioMeterKeys.h"

#include "engine/network/MeterTable.h"
#include "engine/tamrix/RadioTable.h"

namespace ravset {

namespace {

bool OneOf(const QString &cell, const QStringList &ids)
{
    return !cell.isEmpty() && ids.contains(cell, Qt::CaseInsensitive);
}

} // namespace

radio::RadioKeyring RadioMeterKeys(const QStringList &ids, const RadioTable &radioTable, const MeterTable &meterTable,
                                   const tamrix::KeyOptions &keyEntry)
{
    radio::RadioKeyring keys;
    const auto add = [&](const QString &keyText, const QString &source) {
        if (const auto key = radio::ParseAesKey(keyText))
            for (const QString &id : ids)
                if (!id.isEmpty())
                    keys.add(id, *key, source);
    };
    for (int r = 1; r <= radioTable.DataRowCount(); ++r)
        if (OneOf(radioTable.Cell(r, RadioTable::ColId), ids) || OneOf(radioTable.Cell(r, RadioTable::ColAuxId), ids))
            add(radioTable.Cell(r, RadioTable::ColKey), QStringLiteral("radio table"));
    for (int r = 1; r < meterTable.gridRowCount(); ++r)
        if (OneOf(meterTable.Cell(r, MeterTable::ColId), ids))
            add(meterTable.Cell(r, MeterTable::ColAesKey), QStringLiteral("meter table"));
    if (const std::optional<QByteArray> entry = tamrix::KeyEntryBytes(keyEntry)) {
        radio::AesKey key;
        std::copy(entry->cbegin(), entry->cend(), key.bytes.begin());
        keys.addForEveryMeter(key, QStringLiteral("Tamrix key entry"));
    }
    return keys;
}

} // namespace ravset
