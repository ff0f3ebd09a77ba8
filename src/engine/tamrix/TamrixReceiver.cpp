#include "engine/tamrix/TamrixReceiver.h"

#include "engine/link/Channel.h"
#include "engine/bus/CustomCommand.h"
#include "engine/shell/ActivityLog.h"
#include "engine/tamrix/RadioTable.h"

namespace ravset {

TamrixReceiver::TamrixReceiver(Channel &channel, CustomCommand &customCommand, RadioTable &table, QObject *parent)
    : QObject(parent), m_channel(channel), m_customCommand(customCommand), m_table(table)
{
}

void TamrixReceiver::SendTamrixCommand(const tamrix::Command &command)
{
    Run(tamrix::Checked{{command}, {}});
}

void TamrixReceiver::sendOnOpenChannel(const tamrix::Command &command)
{
    ActivityLog &log = m_channel.log();
    const QByteArray bytes = command.bytes();
    switch (m_channel.selected()) {
    case ChannelKind::Serial:
        log.LogAdd(command.logLine);
        m_channel.Send(bytes, SendPath::freeTextCommand());
        return;
    case ChannelKind::GatewayListener:
        m_channel.SendGatewayData(bytes);
        log.LogAdd(command.logLine);
        return;
    case ChannelKind::TolvarClient:
        if (!m_channel.TolvarConnected())
            return;
        m_channel.ParseNetNumberSetting();
        m_channel.SendGatewayData(bytes);
        log.LogAdd(command.logLine);
        return;
    case ChannelKind::LanAdapter:
        if (!m_channel.PlexaConnected())
            return;
        m_channel.Send(bytes, SendPath::freeTextCommand()); // clears PlexaBuffer first
        log.LogAdd(command.logLine);
        return;
    }
}

void TamrixReceiver::SendTamrixRunCommand(const tamrix::Command &command)
{
    const QByteArray bytes = command.bytes();
    switch (m_channel.selected()) {
    case ChannelKind::Serial:
    case ChannelKind::LanAdapter:
        m_channel.Send(bytes, SendPath::freeTextCommand());
        break;
    case ChannelKind::TolvarClient:
        m_channel.ParseNetNumberSetting();
        m_channel.SendGatewayData(bytes);
        break;
    case ChannelKind::GatewayListener:
        m_channel.SendGatewayData(bytes);
        break;
    }
    m_channel.log().LogAdd(command.logLine);
}

void TamrixReceiver::Run(const tamrix::Checked &checked)
{
    if (!checked.refusal.isEmpty()) {
        m_channel.log().LogAdd(checked.refusal);
        return;
    }
    if (checked.commands.isEmpty() || !m_channel.OpenChannel())
        return;
    // One request for all the commands: their replies are awaited and shown together.
    Request request;
    request.sending.send = [this, commands = checked.commands] {
        for (const tamrix::Command &command : commands)
            sendOnOpenChannel(command);
    };
    request.lines = tamrix::ReplyLines(checked.commands);
    request.shape = request.lines > 0 ? AnswerShape::TextLines : AnswerShape::Raw;
    m_customCommand.Await(request);
}

std::optional<tamrix::RowFields> TamrixReceiver::SelectedRow() const
{
    const int r = m_table.SelectedRow();
    if (r < 1 || r >= m_table.RowCount())
        return std::nullopt;
    return tamrix::RowFields{m_table.Cell(r, RadioTable::ColId), m_table.Cell(r, RadioTable::ColAddress),
                             m_table.Cell(r, RadioTable::ColManufacturer), m_table.Cell(r, RadioTable::ColVersion),
                             m_table.Cell(r, RadioTable::ColDevice)};
}

void TamrixReceiver::setFlag(bool tamrix::KeyOptions::*flag, bool on)
{
    if (m_key.*flag == on)
        return;
    m_key.*flag = on;
    Q_EMIT keyOptionsChanged();
}

void TamrixReceiver::setAsciiKey(bool ascii) { setFlag(&tamrix::KeyOptions::ascii, ascii); }
void TamrixReceiver::setKeyByAddress(bool on) { setFlag(&tamrix::KeyOptions::byAddress, on); }
void TamrixReceiver::setKeyById(bool on) { setFlag(&tamrix::KeyOptions::byId, on); }
void TamrixReceiver::setOneKeyAll(bool on) { setFlag(&tamrix::KeyOptions::oneKeyAll, on); }

void TamrixReceiver::SaveKey()
{
    Run(tamrix::KeyCommands(SelectedRow(), m_key));
}

QList<tamrix::Command> TamrixReceiver::KeyCommandsForRun()
{
    const tamrix::Checked checked = tamrix::KeyCommands(SelectedRow(), m_key);
    if (!checked.refusal.isEmpty())
        m_channel.log().LogAdd(checked.refusal);
    return checked.commands;
}

} // namespace ravset
