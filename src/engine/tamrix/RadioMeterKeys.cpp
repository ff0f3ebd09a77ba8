#include "engine/tamrix/RadioMeterKeys.h"

#include "engine/network/MeterTable.h"
#include "engine/tamrix/RadioTable.h"

namespace ravset {

radio::RadioKeyring RadioMeterKeys(const QString &id, const RadioTable &radioTable, const MeterTable &meterTable,
                                   const tamrix::KeyOptions &keyEntry)
{
    radio::RadioKeyring keys;
    for (int r = 1; r <= radioTable.DataRowCount(); ++r)
        if (radioTable.Cell(r, RadioTable::ColId).compare(id, Qt::CaseInsensitive) == 0)
            if (const auto key = radio::ParseAesKey(radioTable.Cell(r, RadioTable::ColKey)))
                keys.add(id, *key, QStringLiteral("radio table"));
    for (int r = 1; r < meterTable.RowCount(); ++r)
        if (meterTable.Cell(r, MeterTable::ColId).compare(id, Qt::CaseInsensitive) == 0)
            if (const auto key = radio::ParseAesKey(meterTable.Cell(r, MeterTable::ColAesKey)))
                keys.add(id, *key, QStringLiteral("meter table"));
    if (const std::optional<QByteArray> entry = tamrix::KeyEntryBytes(keyEntry)) {
        radio::AesKey key;
        std::copy(entry->cbegin(), entry->cend(), key.bytes.begin());
        keys.addForEveryMeter(key, QStringLiteral("Tamrix key entry"));
    }
    return keys;
}

} // namespace ravset
