#include "engine/network/MeterRequests.h"

#include "engine/link/Channel.h"
#include "engine/link/SerialPort.h"
#include "engine/network/MeterTable.h"
#include "engine/shell/LiveSettings.h"
#include "protocol/link/Frames.h"

namespace ravset {

namespace {
std::optional<int> AddressNumber(const QString &text)
{
    bool ok = false;
    const int address = text.toInt(&ok);
    if (!ok || address < 0 || address > 255)
        return std::nullopt;
    return address;
}
} // namespace

MeterRequests::MeterRequests(ActivityLog &log, LiveSettings &settings, Channel &channel, MeterTable &table,
                             ResponseDecoder &decoder, RunProgress &progress)
    : log(log), settings(settings), channel(channel), table(table), decoder(decoder), progress(progress)
{
}

QByteArray MeterRequests::ReadRequestFrame(int address) const
{
    const std::uint8_t c = settings.values.use5B ? mbus::REQ_UD2_5B : mbus::REQ_UD2;
    return BuildShortFrame(c, std::uint8_t(address));
}

void MeterRequests::SendReadRequest(int address)
{
    channel.Send(ReadRequestFrame(address), SendPath::readRequest(address));
}

void MeterRequests::SendLinkReset(int address)
{
    channel.SendTelegram(BuildShortFrame(mbus::SND_NKE, std::uint8_t(address)));
}

bool MeterRequests::MultiTelegramMode() const
{
    return settings.values.multiTelegram;
}

bool MeterRequests::AnnouncesNextTelegram(bool moreRecordsFollow, const QByteArray &answer, QByteArray &previous)
{
    const bool repeated = answer == previous;
    previous = answer;
    return moreRecordsFollow && !repeated;
}

void MeterRequests::SendNextTelegramRequest(int address)
{
    channel.serial().purge();
    SendReadRequest(address);
}

PollResult MeterRequests::TakeAnswer(const PollTexts &texts)
{
    PollResult poll = channel.PollResponse(texts);
    if (poll.ready && !poll.answer.isEmpty())
        channel.ClearAnswerBuffers();
    return poll;
}

void MeterRequests::DiscardBuffers()
{
    if (channel.PortOpen())
        channel.serial().purge();
    channel.ClearAnswerBuffers();
}

bool MeterRequests::gatewayChannel() const
{
    return channel.traits().packetWrapped;
}

int MeterRequests::retries() const
{
    return settings.values.retries;
}

std::optional<int> MeterRequests::SelectedAddressNumber() const
{
    return AddressNumber(table.SelectedAddress());
}

std::optional<int> MeterRequests::RowAddress(int row) const
{
    return AddressNumber(table.Cell(row, MeterTable::ColAddress));
}

bool MeterRequests::RowHasAddressText(int row) const
{
    return !table.Cell(row, MeterTable::ColAddress).isEmpty();
}

} // namespace ravset
