#pragma once
#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QStringList>
#include <array>
#include <optional>

#include "lib/BusDevice.h"
#include "lib/Meter.h"

namespace ravset::sim {

// The Ravelin wireless M-Bus receiver as it sits on the wired bus: a slave at its own
// primary address that keeps a dense list of up to 64 radio meters (ID, primary address,
// AES-128 key), a 32-bit flag word, three lists of eight filters and a clock. At its address
// it answers REQ_UD2 with its status telegram, takes the maker's commands (SND_UD, CI 51h,
// 0Fh FFh code count arguments) and the clock record 04h 6Dh; selected by its own ID (with
// wildcards, as every slave) it answers the same at FDh. Each listed meter is a slave of
// its own (a `Meter`): found by its ID, given an address at FDh, read with REQ_UD2; a meter
// the receiver has heard on the radio answers with the records it sent, any other with its
// bare header. Keys are only kept ("DECRYPT AES" is a flag like any other here).
class Ravelin : public BusDevice {
public:
    struct Entry {
        Meter meter;          // secondary.id is the entry's ID, address the one it answers at
        QByteArray key;       // 16 bytes, or empty while none was given
    };

    int address = 0;
    SecondaryAddress secondary;
    std::uint8_t accessNumber = 0;
    std::uint32_t flags = 0;
    std::array<QByteArray, 8> idFilters;           // 4 bytes each, as sent
    std::array<std::uint16_t, 8> manufacturerFilters{};
    std::array<std::uint8_t, 8> mediumFilters{};
    QList<Entry> entries;
    QList<Meter> radio;        // meters heard on the radio, by their ID
    QStringList mute;          // requests left unanswered (see isMuted)
    QStringList refuse;        // commands answered with the status telegram and not carried out
    QDateTime clock;           // what the clock showed at clockSetAt
    QDateTime clockSetAt;      // bus time of that moment; invalid: the clock has never been set

    static constexpr int MaxEntries = 64;

    std::optional<QByteArray> handleFrame(const LinkFrame &frame, const Progress &progress) override;
    QString label() const override;
    QString kind() const override { return QStringLiteral("ravelins"); }
    QJsonObject toJson() const override;
    static std::optional<Ravelin> fromJson(const QJsonObject &o, QString &error);

    // The status telegram as it would go out now.
    QByteArray statusTelegram(const Progress &progress);
    int heardCount() const;
    const Entry *findEntry(std::uint32_t id) const;

private:
    // At its primary address, by broadcast, or at FDh while selected.
    bool reaches(std::uint8_t a) const;
    std::optional<QByteArray> handleOwn(const LinkFrame &frame, const Progress &progress);
    std::optional<QByteArray> handleCommand(const QByteArray &data, const Progress &progress);
    // A request is muted when its name ("status", "clock") or the hex of its command bytes
    // (code, count, arguments) starts with one of the `mute` texts: "02" mutes every list
    // read, "020419" only the one from entry 25.
    bool isMuted(const QString &name, const QByteArray &command) const;
    // A command refused, by the hex of its bytes from its code on, as for `mute`.
    bool isRefused(const QByteArray &command) const;
    QByteArray reply(const QByteArray &data); // counts the access number up
    QByteArray storedMeters(int first, int count) const;
    QByteArray storedAddresses(int first, int count) const;
    QByteArray filterList(std::uint8_t request) const;
    bool activate(std::uint32_t id);
    Entry *findEntry(std::uint32_t id);
    Meter entryMeter(std::uint32_t id, int entryAddress) const;
    QDateTime clockNow(const Progress &progress) const;

    bool m_selected = false;
};

} // namespace ravset::sim
