#include "protocol/decode/Telegram.h"
#include "protocol/decode/MakerRules.h"
#include "protocol/link/Frames.h"
#include "protocol/link/KeyMask.h"

namespace ravset {

namespace {

// The first record, in telegram order, whose unit is one of the medium's units.
const DecodedRecord *MainRecord(const QList<DecodedRecord> &records, const MediumUnitTexts &units)
{
    for (const DecodedRecord &record : records)
        if (units.matches(record.unit))
            return &record;
    return nullptr;
}

// The medium's unit texts, looked up once per medium code.
const MediumUnitTexts &UnitsOfMedium(std::uint8_t code)
{
    static const auto units = TableOf<256>([](int b) { return MediumUnits(MediumText(std::uint8_t(b))); });
    return units[code];
}

} // namespace

QString ShortHeaderMessage()
{
    return QStringLiteral("Response too short for the data header");
}

ResponseHeader ReadResponseHeader(const QByteArray &frame)
{
    const auto byte = [&](int k) { return std::uint8_t(frame[k]); };
    ResponseHeader header;
    if (frame.size() < MinimumResponseLength)
        return header;
    header.address = DecimalText(byte(5));
    const std::uint8_t id[4] = {byte(10), byte(9), byte(8), byte(7)};
    header.id = HexDigits(id, 4);
    header.manufacturer = UnpackManufacturer(byte(11), byte(12));
    header.medium = MediumText(byte(14));
    header.units = UnitsOfMedium(byte(14));
    header.version = DecimalText(byte(13));
    header.accessNumber = DecimalText(byte(15));
    header.status = HexByte(byte(16));
    header.model = DecodeModel(byte(13));
    if (header.model != u"Unknown" && MakerRulesOf(FrameManufacturer(frame)).statusIsPulseWidth)
        header.pulseWidth = DecodePulseWidth(byte(16));
    return header;
}

DecodedTelegram DecodeTelegram(const QByteArray &frame, const DecodeOptions &options)
{
    DecodedTelegram result;
    if (options.echoResponse)
        result.logLines << QStringLiteral("Respond: ") + KeySafeHexDump(frame);
    if (frame.size() < 8)
        return result;
    const FrameCheck check = CheckLongFrame(frame);
    if (!check.valid) {
        result.logLines << check.messages;
        return result;
    }
    if (frame.size() < MinimumResponseLength) {
        result.logLines << ShortHeaderMessage();
        return result;
    }
    result.usable = true;
    ResponseHeader &header = result.header;
    header = ReadResponseHeader(frame);

    const MakerRules &maker = MakerRulesOf(FrameManufacturer(frame));
    if (options.fullRead) {
        result.reportHeaderLines
            << Joined({u"ID:", header.id, u", Mfr: ", header.manufacturer, u", Main medium: ", header.medium})
            << Joined({u"Access counter: ", header.accessNumber, u", Status: ", header.status, u", Model: ",
                       header.model});
        result.reportHeaderRow << Joined({u"ID:", header.id}) << Joined({u"Mfr:", header.manufacturer})
                               << Joined({u"Main medium: ", header.medium})
                               << Joined({u"Access Counter: ", header.accessNumber, u", Status: ", header.status,
                                          u", Model: ", header.model});
    }
    // A maker's value at fixed positions: in normal mode its records are not walked. A full
    // read walks every meter's records for the report and leaves the fixed positions out.
    const bool fixedPositions = maker.fixedMainValue && !options.fullRead;
    if (!fixedPositions) {
        result.walk = DecodeRecords(frame, options);
        result.logLines << result.walk.logLines;
    }
    if (fixedPositions) {
        const ZpaReading reading = maker.fixedMainValue(frame, options.decimalSeparator);
        result.logLines << reading.logLines;
        result.mainValue = reading.value;
        result.mainUnit = reading.unit;
    } else if (const DecodedRecord *main = MainRecord(result.walk.records, header.units)) {
        result.mainValue = main->value;
        result.mainUnit = main->unit;
        if (!options.fullRead && !maker.volumeModel.isEmpty() && header.units.u1 == u"m3")
            header.model = maker.volumeModel.toString();
    }
    return result;
}

QString DecodedAtText(const QDateTime &when, const QLocale &locale)
{
    return QStringLiteral("Decoded at ") + locale.toString(when.time(), QLocale::LongFormat)
           + QStringLiteral(", ") + locale.toString(when.date(), QLocale::ShortFormat);
}

} // namespace ravset
