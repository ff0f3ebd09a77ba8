#include "protocol/decode/RecordJson.h"

namespace ravset {

QString FunctionName(DataFunction function)
{
    switch (function) {
    case DataFunction::Instantaneous:
        return QStringLiteral("instantaneous");
    case DataFunction::Maximum:
        return QStringLiteral("maximum");
    case DataFunction::Minimum:
        return QStringLiteral("minimum");
    case DataFunction::DuringError:
        return QStringLiteral("error");
    }
    return {};
}

QJsonObject RecordJson(const DecodedRecord &r)
{
    QJsonObject record{{QStringLiteral("number"), r.number.toInt()},
                       {QStringLiteral("function"), QJsonValue::Null},
                       {QStringLiteral("storage"), QJsonValue::Null},
                       {QStringLiteral("tariff"), QJsonValue::Null},
                       {QStringLiteral("subunit"), QJsonValue::Null},
                       {QStringLiteral("value"), r.value},
                       {QStringLiteral("unit"), r.unit},
                       {QStringLiteral("quantity"), r.quantity},
                       {QStringLiteral("dif"), r.difBytes.trimmed()},
                       {QStringLiteral("vif"), r.vif},
                       {QStringLiteral("vife"), r.vifeBytes.trimmed()}};
    if (const std::optional<DataInformation> &info = r.information) {
        record.insert(QStringLiteral("function"), FunctionName(info->function));
        if (info->numbersKnown) {
            record.insert(QStringLiteral("storage"), info->storage);
            record.insert(QStringLiteral("tariff"), info->tariff);
            record.insert(QStringLiteral("subunit"), info->subunit);
        }
    }
    return record;
}

} // namespace ravset
