#include "engine/network/MeterRequests.h"

#include "engine/link/Channel.h"
#include "engine/link/SerialPort.h"
#include "engine/network/MeterTable.h"
#include "engine/network/ResponseDecoder.h"
#include "engine/shell/ActivityLog.h"
#include "engine/shell/LiveSettings.h"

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
    return ravset::ReadRequestFrame(settings, address);
}

Request MeterRequests::Read(int address) const
{
    Request request;
    request.sending = ReadRequest(settings, address);
    return request;
}

Request MeterRequests::Reset(int address) const
{
    Request request;
    request.sending = LinkReset(address);
    return request;
}

bool MeterRequests::MultiTelegramMode() const
{
    return settings.values.multiTelegram;
}

bool TelegramChain::Take(const DecodeOutcome &decoded, const QByteArray &answer)
{
    const bool repeated = telegrams > 0 && answer == last;
    if (!repeated) {
        ++telegrams;
        meter = decoded.id;
        last = answer;
    }
    announced = decoded.moreRecordsFollow;
    return announced && !repeated;
}

Request MeterRequests::NextTelegram(int address, const TelegramChain &chain) const
{
    Request request;
    request.sending = ReadRequest(settings, address, chain.telegrams);
    return request;
}

bool MeterRequests::EndChain(TelegramChain &chain) const
{
    const bool incomplete = chain.telegrams > 0 && chain.announced && MultiTelegramMode();
    if (incomplete)
        log.LogAdd(QStringLiteral("Read-out incomplete: meter %1 sent only %2 telegrams").arg(chain.meter).arg(chain.telegrams));
    chain.Start();
    return incomplete;
}

MeterRequests::AfterAcknowledge MeterRequests::ReadAfterAcknowledge(RequestCycle &cycle, bool afterLinkReset,
                                                                    const std::optional<Request> &read) const
{
    log.LogAdd(QStringLiteral("0xE5 (Acknowledge) 1"));
    if (!afterLinkReset)
        return AfterAcknowledge::Answered;
    if (!read)
        return AfterAcknowledge::NothingToRead;
    cycle.Send(*read);
    return AfterAcknowledge::Reading;
}

void MeterRequests::DiscardBuffers()
{
    if (channel.PortOpen())
        channel.serial().purge();
    channel.ClearAnswerBuffers();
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
