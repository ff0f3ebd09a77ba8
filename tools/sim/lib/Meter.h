#pragma once
#include <QList>
#include <optional>

#include "lib/BusDevice.h"
#include "lib/Selection.h"

namespace ravset::sim {

// An EN 13757-2/-3 slave: answers SND_NKE and accepted SND_UD with E5h, REQ_UD2 with an
// RSP_UD long frame (fixed header, then the records of its current telegram), takes part in
// selection by secondary address, and applies the configuration records it understands.
class Meter : public BusDevice {
public:
    // Settings and state that make up the meter; all of it is in its JSON description.
    int address = 0;
    SecondaryAddress secondary;
    std::uint8_t accessNumber = 0;
    std::uint8_t status = 0;
    std::uint16_t signature = 0;
    int baudRate = 0;              // 0: answers at the line's speed until a control frame sets one
    // A REQ_UD2 repeated with the same FCB (FCV set) gets the last answer again. A meter
    // with this off takes every request as a new one, as many simple meters do.
    bool fcbRepeats = true;
    // Every answer goes out damaged: a frame with a wrong checksum, a lone E5h as E4h.
    bool damages = false;
    // The telegram (1 the first) the meter never sends: a request for it stays unanswered,
    // as from a meter whose read-out breaks off. 0: every telegram is sent.
    int silentTelegram = 0;
    // It takes a new primary address without acknowledging it, as when its E5h is lost on
    // the line.
    bool silentAddressChange = false;
    // It acknowledges a new primary address and keeps its own.
    bool keepsAddress = false;
    QByteArray counterMode;        // maker's pulse counters: the 2 mode bytes (empty: none)
    QList<TelegramShape> telegrams;

    std::optional<QByteArray> handleFrame(const LinkFrame &frame, const Progress &progress) override;
    int baud() const override { return baudRate; }
    QString label() const override;
    QString kind() const override { return QStringLiteral("meters"); }
    QJsonObject toJson() const override;
    static std::optional<Meter> fromJson(const QJsonObject &o, QString &error);

    bool makerConfig() const;      // understands the maker's configuration blocks (QVX)
    // The answer the meter would send now, without counting it as sent.
    QByteArray buildAnswer(const Progress &progress, int page) const;

private:
    enum class Reach { No, Silent, Answer };
    Reach reach(std::uint8_t a) const;
    std::optional<QByteArray> handleShort(const LinkFrame &frame, const Progress &progress);
    std::optional<QByteArray> handleLong(const LinkFrame &frame);
    QByteArray freshAnswer(const Progress &progress);
    void applyRecords(const QByteArray &data);
    bool applyMakerBlock(const QByteArray &block);
    RecordShape *counterRecord();
    void resetLink();

    bool m_selected = false;
    int m_page = 0;
    int m_reads = 0;
    bool m_lastWasRequest = false;
    bool m_lastFcb = false;
    QByteArray m_lastAnswer;
};

// Baud rate set by a control frame's CI (B8h..BFh), 0 for any other CI.
int BaudForCi(std::uint8_t ci);

} // namespace ravset::sim
