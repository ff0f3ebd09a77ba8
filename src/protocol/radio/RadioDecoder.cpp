#include "protocol/radio/RadioDecoder.h"

#include "protocol/decode/Conversions.h"
#include "protocol/decode/Telegram.h"
#include "protocol/radio/RadioAes.h"
#include "protocol/radio/RadioNames.h"

namespace ravset::radio {
namespace {

constexpr int LinkBytes = 10; // L, C, M (2), A (6)
constexpr std::uint8_t IdleFiller = 0x2F;

std::uint8_t At(const QByteArray &b, qsizetype k) { return std::uint8_t(b[k]); }

// An identity and the 8 bytes the IVs start with: M, then the ID (least significant byte
// first), version and device type.
struct Address {
    RadioIdentity identity;
    std::array<std::uint8_t, 8> bytes{};
};

// The fields at `m` (manufacturer), `id` (4 bytes), `version` (then the device type): the
// link layer has them in the order M, ID, version, type, a long header in the order ID, M,
// version, type.
Address ReadAddress(const QByteArray &b, qsizetype m, qsizetype id, qsizetype version)
{
    Address address;
    address.bytes = {At(b, m),      At(b, m + 1),  At(b, id),          At(b, id + 1),
                     At(b, id + 2), At(b, id + 3), At(b, version), At(b, version + 1)};
    const std::uint8_t digits[4] = {At(b, id + 3), At(b, id + 2), At(b, id + 1), At(b, id)};
    address.identity.manufacturer = UnpackManufacturer(At(b, m), At(b, m + 1));
    address.identity.id = HexDigits(digits, 4);
    address.identity.version = At(b, version);
    address.identity.deviceType = At(b, version + 1);
    return address;
}

QString Truncated(const QString &what, qsizetype need, qsizetype have)
{
    return QStringLiteral("%1 needs %2 bytes, the telegram has %3 left").arg(what).arg(need).arg(have);
}

QString KeyFailure(const QString &what, Encryption e, const QString &id, const QList<RadioKeyring::Key> &tried)
{
    if (e == Encryption::NoKey)
        return QStringLiteral("encrypted, %1, no key for %2").arg(what, id);
    QStringList sources;
    for (const RadioKeyring::Key &k : tried)
        if (!sources.contains(k.source))
            sources << k.source;
    return QStringLiteral("encrypted, %1, key does not fit %2 (tried: %3)").arg(what, id, sources.join(u", "));
}

// The main value: the first record in one of the medium's units, else the first current
// value of storage 0 that has a unit.
void PickMainValue(RadioTelegram &t)
{
    const MediumUnitTexts units = MediumUnits(MediumText(std::uint8_t(t.meter().deviceType)));
    const DecodedRecord *main = nullptr;
    for (const DecodedRecord &r : t.walk.records)
        if (units.matches(r.unit)) {
            main = &r;
            break;
        }
    if (!main)
        for (const DecodedRecord &r : t.walk.records)
            if (r.information && r.information->function == DataFunction::Instantaneous && r.information->storage == 0
                && !r.unit.isEmpty() && r.value != IncompleteDataText()) {
                main = &r;
                break;
            }
    if (main) {
        t.mainValue = main->value;
        t.mainUnit = main->unit;
    }
}

// The record walk reads a wired long frame: the records go where such a frame carries
// them, behind a header whose manufacturer field is the meter's (the maker rules look
// there), and two bytes stand in for its checksum and stop byte.
RecordWalk WalkRecords(QByteArrayView application, const RadioIdentity &meter, const DecodeOptions &options)
{
    QByteArray frame(FirstRecordIndex, '\0');
    const int m = PackManufacturer(meter.manufacturer);
    frame[11] = char(m & 0xFF);
    frame[12] = char(m >> 8);
    frame.append(application.data(), application.size());
    frame.append(2, '\0');
    return DecodeRecords(frame, options, FirstRecordIndex);
}

class Decoder {
public:
    Decoder(RadioTelegram &t, const RadioKeyring &keys, const DecodeOptions &options)
        : t(t), keys(keys), options(options) {}

    void run(QByteArrayView telegram)
    {
        t.raw = telegram.toByteArray();
        const UnblockedTelegram unblocked = RemoveBlockCrcs(telegram);
        if (!unblocked.error.isEmpty()) {
            t.error = unblocked.error;
            return;
        }
        b = unblocked.bytes;
        t.format = unblocked.format;
        if (b.size() < LinkBytes + 1) {
            t.error = QStringLiteral("%1 bytes hold no CI field (the link layer takes %2)").arg(b.size()).arg(LinkBytes);
            return;
        }
        t.linkRead = true;
        t.lField = At(b, 0);
        t.cField = At(b, 1);
        link = ReadAddress(b, 2, 4, 8);
        t.link = link.identity;
        pos = LinkBytes;
        if (!extendedLinkLayer())
            return;
        transportLayer();
    }

private:
    qsizetype left() const { return b.size() - pos; }

    // CI 8Ch / 8Dh; false when the telegram cannot be read past it.
    bool extendedLinkLayer()
    {
        const std::uint8_t ci = At(b, pos);
        if (ci != 0x8C && ci != 0x8D)
            return true;
        const qsizetype size = ci == 0x8C ? 3 : 9;
        if (left() < size + 1) {
            t.error = Truncated(QStringLiteral("The extended link layer with the CI after it"), size + 1, left());
            return false;
        }
        ExtendedLinkLayer &ell = t.extendedLink.emplace();
        ell.ci = ci;
        ell.communicationControl = At(b, pos + 1);
        ell.accessNumber = At(b, pos + 2);
        if (ci == 0x8C) {
            pos += size;
            return true;
        }
        const quint32 sn = quint32(At(b, pos + 3)) | quint32(At(b, pos + 4)) << 8 | quint32(At(b, pos + 5)) << 16
                           | quint32(At(b, pos + 6)) << 24;
        ell.sessionNumber = sn;
        const int enc = int(sn >> 29);
        const qsizetype payload = pos + 7; // the payload CRC, then the payload
        if (enc > 1) {
            t.error = QStringLiteral("extended link layer encryption %1 not supported").arg(enc);
            t.encryption = Encryption::Unsupported;
            t.encryptionInLinkLayer = true;
            return false;
        }
        if (enc == 1) {
            ell.encrypted = true;
            t.encryptionInLinkLayer = true;
            if (!decryptLinkLayer(payload))
                return false;
        } else if (!payloadCrcFits(b.sliced(payload))) {
            t.error = QStringLiteral("wrong payload CRC in the extended link layer");
            return false;
        }
        b.remove(payload, 2);
        pos = payload;
        return true;
    }

    static bool payloadCrcFits(QByteArrayView crcAndPayload)
    {
        const std::uint16_t stored = std::uint16_t(std::uint8_t(crcAndPayload[0]) | std::uint8_t(crcAndPayload[1]) << 8);
        return Crc16(crcAndPayload.sliced(2)) == stored;
    }

    bool decryptLinkLayer(qsizetype payload)
    {
        const ExtendedLinkLayer &ell = *t.extendedLink;
        // The counter block: M, A, CC without its hop and repeated-access bits (which a
        // repeater may change), SN, then the frame number and block counter at 0.
        AesBlock counter{};
        std::copy(link.bytes.begin(), link.bytes.end(), counter.begin());
        counter[8] = std::uint8_t(ell.communicationControl & ~0x12);
        for (int k = 0; k < 4; ++k)
            counter[9 + k] = At(b, pos + 3 + k);
        const QByteArrayView secret = QByteArrayView(b).sliced(payload);
        const QList<RadioKeyring::Key> candidates = keys.candidates(t.link.id);
        const QString what = QStringLiteral("extended link layer AES-CTR");
        if (candidates.isEmpty()) {
            t.encryption = Encryption::NoKey;
            t.error = KeyFailure(what, t.encryption, t.link.id, candidates);
            return false;
        }
        for (const RadioKeyring::Key &k : candidates) {
            const QByteArray plain = CryptCtr(k.key, counter, secret);
            if (plain.size() >= 2 && payloadCrcFits(plain)) {
                b.replace(payload, plain.size(), plain);
                t.encryption = Encryption::Decrypted;
                return true;
            }
        }
        t.encryption = Encryption::WrongKey;
        t.error = KeyFailure(what, t.encryption, t.link.id, candidates);
        return false;
    }

    void transportLayer()
    {
        if (left() < 1) {
            t.error = QStringLiteral("no CI field after the extended link layer");
            return;
        }
        const std::uint8_t ci = At(b, pos);
        t.ci = ci;
        ++pos;
        const bool shortHeader = ci == 0x7A || ci == 0x7B || ci == 0x6A;
        const bool longHeader = ci == 0x72 || ci == 0x73 || ci == 0x6B;
        const bool noHeader = ci == 0x78 || ci == 0x79 || ci == 0x69;
        if (!shortHeader && !longHeader && !noHeader) {
            t.error = QStringLiteral("CI %1 (%2) not decoded").arg(HexNumber(ci), CiName(ci));
            return;
        }
        Address meter = link;
        if (shortHeader || longHeader) {
            const qsizetype size = longHeader ? 12 : 4;
            if (left() < size) {
                t.error = Truncated(QStringLiteral("The transport layer header"), size, left());
                return;
            }
            if (longHeader) {
                meter = ReadAddress(b, pos + 4, pos, pos + 6);
                t.longHeader = meter.identity;
                pos += 8;
            }
            t.accessNumber = At(b, pos);
            t.status = At(b, pos + 1);
            const int cf = At(b, pos + 2) | At(b, pos + 3) << 8;
            t.configuration = cf;
            t.securityMode = (cf >> 8) & 0x1F;
            pos += 4;
            if (t.securityMode != 0 && !decryptTransportLayer(meter, cf))
                return;
        }
        if (ci != 0x78 && ci != 0x7A && ci != 0x72) {
            const bool compact = ci == 0x79 || ci == 0x7B || ci == 0x73;
            t.error = QStringLiteral("%1 (CI %2): its values need the meter's %3, not decoded")
                          .arg(compact ? QStringLiteral("compact frame") : QStringLiteral("format frame"), HexNumber(ci),
                               compact ? QStringLiteral("format frame") : QStringLiteral("data frames"));
            return;
        }
        t.walk = WalkRecords(QByteArrayView(b).sliced(pos), t.meter(), options);
        PickMainValue(t);
    }

    // Security mode 5; false (with the reason) when the records cannot be read.
    bool decryptTransportLayer(const Address &meter, int cf)
    {
        if (t.securityMode != 5) {
            t.encryption = Encryption::Unsupported;
            t.error = QStringLiteral("encrypted, mode %1, not supported").arg(t.securityMode);
            return false;
        }
        const int blocks = (cf >> 4) & 0x0F;
        const qsizetype size = blocks > 0 ? qsizetype(blocks) * 16 : left() / 16 * 16;
        if (size == 0 || size > left()) {
            t.error = QStringLiteral("the configuration field says %1 encrypted bytes, the telegram has %2")
                          .arg(size)
                          .arg(left());
            return false;
        }
        AesBlock iv{};
        std::copy(meter.bytes.begin(), meter.bytes.end(), iv.begin());
        std::fill(iv.begin() + 8, iv.end(), std::uint8_t(*t.accessNumber));
        const QByteArrayView secret = QByteArrayView(b).sliced(pos, size);
        const QString what = QStringLiteral("mode 5");
        const QList<RadioKeyring::Key> candidates = keys.candidates(meter.identity.id);
        if (candidates.isEmpty()) {
            t.encryption = Encryption::NoKey;
            t.error = KeyFailure(what, t.encryption, meter.identity.id, candidates);
            return false;
        }
        for (const RadioKeyring::Key &k : candidates) {
            const QByteArray plain = DecryptCbc(k.key, iv, secret);
            if (plain.size() == size && At(plain, 0) == IdleFiller && At(plain, 1) == IdleFiller) {
                b.replace(pos, size, plain);
                t.encryption = Encryption::Decrypted;
                return true;
            }
        }
        t.encryption = Encryption::WrongKey;
        t.error = KeyFailure(what, t.encryption, meter.identity.id, candidates);
        return false;
    }

    RadioTelegram &t;
    const RadioKeyring &keys;
    const DecodeOptions &options;
    QByteArray b; // the telegram without CRCs, decrypted where a key fitted
    qsizetype pos = 0;
    Address link;
};

// What became of an encrypted telegram: "decrypted", "no key"...
QString EncryptionStateText(Encryption e)
{
    switch (e) {
    case Encryption::None: return QStringLiteral("not encrypted");
    case Encryption::Decrypted: return QStringLiteral("decrypted");
    case Encryption::NoKey: return QStringLiteral("no key");
    case Encryption::WrongKey: return QStringLiteral("key does not fit");
    case Encryption::Unsupported: return QStringLiteral("not supported");
    }
    return {};
}

QString IdentityText(const RadioIdentity &i)
{
    return QStringLiteral("ID:%1, Mfr: %2, Version: %3, Device: %4").arg(i.id, i.manufacturer).arg(i.version).arg(i.deviceTypeText());
}

} // namespace

QString RadioIdentity::deviceTypeText() const
{
    return DeviceTypeName(std::uint8_t(deviceType)) + QStringLiteral(" (") + HexNumber(unsigned(deviceType)) + u')';
}

QString RadioTelegram::securityText() const
{
    if (encryption == Encryption::None)
        return QStringLiteral("none");
    const QString layer = encryptionInLinkLayer ? QStringLiteral("extended link layer AES-CTR")
                                                : QStringLiteral("mode %1").arg(securityMode)
                                                      + (securityMode == 5 ? QStringLiteral(" (AES-128-CBC)") : QString());
    return layer + QStringLiteral(", ") + EncryptionStateText(encryption);
}

QString RadioTelegram::encryptionCell() const
{
    if (encryption == Encryption::None)
        return QStringLiteral("None");
    const QString layer = encryptionInLinkLayer ? QStringLiteral("ELL AES-CTR") : QStringLiteral("Mode %1").arg(securityMode);
    return layer + QStringLiteral(": ") + EncryptionStateText(encryption);
}

QStringList RadioTelegram::headerLines() const
{
    if (!linkRead)
        return {};
    QStringList lines;
    lines << IdentityText(link);
    lines << QStringLiteral("C field: %1 (%2), L field: %3, %4")
                 .arg(HexNumber(unsigned(cField)), CFieldName(std::uint8_t(cField)))
                 .arg(lField)
                 .arg(FrameFormatText(format));
    if (extendedLink) {
        QString line = QStringLiteral("Extended link layer: CI %1, CC %2, Access number: %3")
                           .arg(HexNumber(unsigned(extendedLink->ci)), HexNumber(unsigned(extendedLink->communicationControl)))
                           .arg(extendedLink->accessNumber);
        if (extendedLink->sessionNumber)
            line += QStringLiteral(", Session number: %1").arg(HexNumber(*extendedLink->sessionNumber, 8));
        lines << line;
    }
    if (longHeader)
        lines << QStringLiteral("Long header: ") + IdentityText(*longHeader);
    if (ci) {
        QString line = QStringLiteral("CI: %1 (%2)").arg(HexNumber(unsigned(*ci)), CiName(std::uint8_t(*ci)));
        if (accessNumber)
            line += QStringLiteral(", Access number: %1, Status: %2, Configuration: %3")
                        .arg(*accessNumber)
                        .arg(HexNumber(unsigned(*status)), HexNumber(unsigned(*configuration), 4));
        lines << line;
    }
    lines << QStringLiteral("Security: ") + securityText();
    return lines;
}

RadioTelegram DecodeRadioTelegram(QByteArrayView telegram, const RadioKeyring &keys, const DecodeOptions &options)
{
    RadioTelegram t;
    Decoder(t, keys, options).run(telegram);
    return t;
}

} // namespace ravset::radio
