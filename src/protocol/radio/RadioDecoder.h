#pragma once
// The decoder of wireless M-Bus telegrams (EN 13757-4 link layer, the extended link layer,
// the transport layer of EN 13757-7 with security mode 5, the records of EN 13757-3) as a
// receiver hands them over: from the L field, with or without the block CRCs.
#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

#include "protocol/decode/DataRecords.h"
#include "protocol/decode/DecodeOptions.h"
#include "protocol/radio/RadioCrc.h"
#include "protocol/radio/RadioKeys.h"

namespace ravset::radio {

// Who sent a telegram, or whose values a long header carries.
struct RadioIdentity {
    QString manufacturer; // three letters
    QString id;           // the ID field's 8 digits, most significant first
    int version = 0;
    int deviceType = 0;
    QString deviceTypeText() const; // "Cold water (16h)"
    friend bool operator==(const RadioIdentity &, const RadioIdentity &) = default;
};

// The extended link layer (CI 8Ch, 8Dh).
struct ExtendedLinkLayer {
    int ci = 0;
    int communicationControl = 0;
    int accessNumber = 0;
    std::optional<quint32> sessionNumber; // 8Dh only
    bool encrypted = false;               // 8Dh whose session number says AES-CTR
};

enum class Encryption {
    None,        // nothing was encrypted
    Decrypted,   // a key fitted
    NoKey,       // encrypted, and no key is known for the meter
    WrongKey,    // encrypted, and no key known for the meter fitted
    Unsupported, // a security mode this decoder does not read
};

// What one radio telegram decodes to: a value that keeps nothing of the key.
struct RadioTelegram {
    QByteArray raw; // as handed over, from L (CRCs included when it came with them)

    // The link layer could be read: L, C, M, A, and a CI field. When false, only `raw`
    // and `error` are set.
    bool linkRead = false;
    // Why the records are not all there: a damaged telegram, a missing or wrong key, a
    // layer this decoder does not read. Empty when the whole telegram was decoded.
    QString error;

    FrameFormat format = FrameFormat::NoCrc;
    int lField = 0;
    int cField = 0;
    RadioIdentity link;
    std::optional<ExtendedLinkLayer> extendedLink;
    std::optional<int> ci;                  // the transport layer's CI field
    std::optional<RadioIdentity> longHeader; // CI 72h, 73h, 6Bh: the meter's own identity
    std::optional<int> accessNumber;
    std::optional<int> status;
    std::optional<int> configuration;       // the configuration field, 16 bits
    int securityMode = 0;
    Encryption encryption = Encryption::None;
    bool encryptionInLinkLayer = false;     // `encryption` is the extended link layer's AES-CTR
    // The records (with DecodeOptions::fullRead also their report lines), and the main
    // value: the first record in a unit of the medium, else the first current value.
    RecordWalk walk;
    QString mainValue;
    QString mainUnit;

    // The meter the values belong to: the long header's identity, else the sender's.
    const RadioIdentity &meter() const { return longHeader ? *longHeader : link; }
    bool decoded() const { return linkRead && error.isEmpty(); }
    // "none", "mode 5 (AES-128-CBC), decrypted", "mode 5 (AES-128-CBC), no key"...
    QString securityText() const;
    // The short form for a table cell: "None", "Mode 5: decrypted", "ELL AES-CTR: no key"...
    QString encryptionCell() const;
    // The header as lines of text (link layer, extended link layer, long header, transport
    // layer, security), the same in the command-line tool and the report.
    QStringList headerLines() const;
};

RadioTelegram DecodeRadioTelegram(QByteArrayView telegram, const RadioKeyring &keys, const DecodeOptions &options);

} // namespace ravset::radio
