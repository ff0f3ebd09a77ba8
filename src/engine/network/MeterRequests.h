#pragma once
#include <QByteArray>
#include <QString>
#include <optional>

#include "engine/bus/RequestCycle.h"

namespace ravset {

class ActivityLog;
class Channel;
class LiveSettings;
class MeterTable;
class ResponseDecoder;
class RunProgress;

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
    // for the next one while "Multi-telegram mode" (`MultiTelegramMode`) is ticked.
    // `AnnouncesNextTelegram` is false for an answer that repeats `previous`, the telegram
    // before it in the same read: a meter that keeps its FCB answers the same request (whose
    // control field never alternates) with the same telegram, so asking again would never
    // end. `previous` becomes `answer`.
    bool MultiTelegramMode() const;
    static bool AnnouncesNextTelegram(bool moreRecordsFollow, const QByteArray &answer, QByteArray &previous);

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
