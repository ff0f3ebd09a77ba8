#pragma once
#include <QByteArray>
#include <QString>
#include <optional>

#include "engine/bus/RequestCycle.h"

namespace ravset {

class ActivityLog;
struct DecodeOutcome;
class Channel;
class LiveSettings;
class MeterTable;
class ResponseDecoder;
class RunProgress;

// The telegrams of one meter's read-out, asked for one after the other while each
// announces another (DIF 1Fh) and "Multi-telegram mode" is ticked.
struct TelegramChain {
    int telegrams = 0;      // the distinct usable telegrams taken
    QString meter;          // the identification number they carry
    bool announced = false; // the last answer announced a next telegram
    QByteArray last;        // the last telegram taken, to tell a repeat

    void Start() { *this = TelegramChain(); }
    // Takes a usable answer; true when the next telegram is to be asked for: it announces
    // one and is not the telegram before once more (a meter that repeats itself would never
    // end the chain, and the chain then stays incomplete).
    bool Take(const DecodeOutcome &decoded, const QByteArray &answer);
};

// What the runs over the meters share: the objects they work with and the requests and
// answer steps every one of them takes the same way. It holds no run's state.
class MeterRequests {
public:
    MeterRequests(ActivityLog &log, LiveSettings &settings, Channel &channel, MeterTable &table,
                  ResponseDecoder &decoder, RunProgress &progress);

    ActivityLog &log;
    LiveSettings &settings;
    Channel &channel;
    MeterTable &table;
    ResponseDecoder &decoder;
    RunProgress &progress;

    // --- requests to one meter ---
    QByteArray ReadRequestFrame(int address) const;
    // REQ_UD2 on its own send path, waiting for the meter's answer.
    Request Read(int address) const;
    // SND_NKE, waiting for its acknowledgement.
    Request Reset(int address) const;
    // A meter's telegrams one after the other: an answer that announces more records asks
    // for the next one while "Multi-telegram mode" (`MultiTelegramMode`) is ticked. The
    // request for the next telegram of `chain` toggles the FCB of the one before.
    bool MultiTelegramMode() const;
    Request NextTelegram(int address, const TelegramChain &chain) const;
    // The end of a chain: one that ends with a telegram announced and never received logs
    // "Read-out incomplete: meter N sent only K telegrams" (true). The chain starts afresh.
    bool EndChain(TelegramChain &chain) const;

    // A meter acknowledged a run's request with E5h: "0xE5 (Acknowledge) 1" is logged.
    // After a link reset (the page's "Use SND_NKE") the acknowledgement is the reset's, and
    // the meter is read now: `read` goes out on `cycle` (Reading), or there is no address
    // to read (NothingToRead). Otherwise the acknowledgement is the answer (Answered).
    enum class AfterAcknowledge { Answered, Reading, NothingToRead };
    AfterAcknowledge ReadAfterAcknowledge(RequestCycle &cycle, bool afterLinkReset,
                                          const std::optional<Request> &read) const;

    // Discards the serial port's pending bytes (port open) and the answer buffers.
    void DiscardBuffers();

    // The "Retries" setting.
    int retries() const;
    // The selected address as a number, when it holds one (0..255).
    std::optional<int> SelectedAddressNumber() const;
    // A table row's address cell as a number (0..255), and whether the cell holds any text.
    std::optional<int> RowAddress(int row) const;
    bool RowHasAddressText(int row) const;
};

} // namespace ravset
