#pragma once
#include <QByteArray>
#include <QString>
#include <optional>

namespace ravset {

class ActivityLog;
class Channel;
class LiveSettings;
class MeterTable;
class ResponseDecoder;
class RunProgress;
struct PollResult;
struct PollTexts;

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

    // --- telegrams ---
    QByteArray ReadRequestFrame(int address) const;
    // REQ_UD2 on its own send path.
    void SendReadRequest(int address);
    void SendLinkReset(int address);
    // A meter's telegrams one after the other: an answer that announces more records asks
    // for the next one while "Multi-telegram mode" (`MultiTelegramMode`) is ticked.
    // `AnnouncesNextTelegram` is false for an answer that repeats `previous`, the telegram
    // before it in the same read: a meter that keeps its FCB answers the same request (whose
    // control field never alternates) with the same telegram, so asking again would never
    // end. `previous` becomes `answer`.
    bool MultiTelegramMode() const;
    static bool AnnouncesNextTelegram(bool moreRecordsFollow, const QByteArray &answer, QByteArray &previous);
    // The request for the next telegram: the serial port's pending input is dropped first,
    // then REQ_UD2 goes to `address` (FDh for a selected meter).
    void SendNextTelegramRequest(int address);

    // One poll of a run's tick. An answer is taken once: its bytes leave the channel's
    // buffers, so a later tick that sent nothing never decodes them again.
    PollResult TakeAnswer(const PollTexts &texts);
    // Discards the serial port's pending bytes (port open) and the answer buffers.
    void DiscardBuffers();

    // The active channel speaks through a gateway (listener or Tolvar-2 client): answers come
    // in the gateway payload buffer.
    bool gatewayChannel() const;
    // The "Retries" setting.
    int retries() const;
    // The selected address as a number, when it holds one (0..255).
    std::optional<int> SelectedAddressNumber() const;
    // A table row's address cell as a number (0..255), and whether the cell holds any text.
    std::optional<int> RowAddress(int row) const;
    bool RowHasAddressText(int row) const;
};

} // namespace ravset
