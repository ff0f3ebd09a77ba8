#pragma once
// The Ravelin's answers: long frames with the 12-byte fixed header at offsets 7 to 18 and,
// from offset 19, either the command layout again (0Fh FFh, code at 21, count at 22,
// payload from 23) or, for the stored meter list, ordinary data records. Every decoder reads
// only inside the reply; the key, address and filter replies are used only once their frame
// checks (sum, stop byte, length), since a damaged one would write wrong data into the table
// or the receiver.
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

#include "protocol/ravelin/RavelinTelegrams.h"

namespace ravset {

// The log lines of a status telegram (the answer to REQ_UD2), or "Not a Ravelin status
// telegram..." for anything else. The clock lines need the whole date at bytes 37 to 40.
QStringList DecodeRavelinStatus(const QByteArray &reply);

// A filter list reply (A6h IDs, A7h manufacturers, A8h media): the texts of positions 1..8.
// `values` is empty when the reply is of no known kind or fails its frame checks; a reply
// too short for eight entries gives the entries it holds whole and a log line.
struct FilterListReply {
    std::optional<RavelinFilter> kind;
    QStringList values;
    QStringList logLines;
};
FilterListReply DecodeFilterList(const QByteArray &reply);

// The primary addresses of the stored entries, in entry order: bytes 23 up to the fifth-last.
struct AddressListReply {
    QList<std::uint8_t> addresses;
    QStringList logLines; // the frame check's messages when it failed
};
AddressListReply DecodeAddressList(const QByteArray &reply);

// The key of a key reply as 32 upper-case hex digits; nullopt (and the frame check's
// messages) when the reply fails its checks or does not hold 16 key bytes before its sum.
// The receiver answers sixteen zero bytes for an entry that was never given a key: that
// reads as an empty text, no key, and never as a key of zeros.
struct AesKeyReply {
    std::optional<QString> key;
    QStringList logLines;
};
AesKeyReply DecodeAesKey(const QByteArray &reply);

// The meter IDs of a stored meter list: the value text of each data record. `logLines` holds
// the frame check's messages; with any of them no ID is given.
struct StoredMetersReply {
    QStringList ids;
    QStringList logLines;
};
StoredMetersReply DecodeStoredMeters(const QByteArray &reply);

// The hex dump of a reply that may hold a key: bytes from offset 23 on are shown as "**".
QString MaskedKeyDump(const QByteArray &reply);

} // namespace ravset
