#include "engine/tamrix/TamrixReceiver.h"

#include "engine/accounts/UserRights.h"
#include "engine/link/Channel.h"
#include "engine/bus/CustomCommand.h"
#include "engine/shell/ActivityLog.h"
#include "engine/tamrix/RadioTable.h"

namespace ravset {

TamrixReceiver::TamrixReceiver(Channel &channel, CustomCommand &customCommand, RadioTable &table,
                               const UserRights &rights, QObject *parent)
    : QObject(parent), m_channel(channel), m_customCommand(customCommand), m_table(table), m_rights(rights)
{
}

void TamrixReceiver::SendTamrixCommand(const tamrix::Command &command)
{
    Run(tamrix::Checked{{command}, {}});
}

void TamrixReceiver::sendOnOpenChannel(const tamrix::Command &command)
{
    if (m_channel.linkUp())
        SendTamrixRunCommand(command);
}

void TamrixReceiver::SendTamrixRunCommand(const tamrix::Command &command)
{
    m_channel.Send(command.bytes(), SendPath::freeTextCommand());
    m_channel.log().LogAdd(command.logLine);
}

void TamrixReceiver::Run(const tamrix::Checked &checked)
{
    if (!checked.refusal.isEmpty()) {
        m_channel.log().LogAdd(checked.refusal);
        return;
    }
    const bool changes = std::any_of(checked.commands.begin(), checked.commands.end(),
                                     [](const tamrix::Command &c) { return c.changesReceiver(); });
    if (changes && !m_rights.mayChangeDevices(m_channel.log()))
        return;
    if (checked.commands.isEmpty() || !m_customCommand.mayStart() || !m_channel.OpenChannel())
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
    if (r < 1 || r >= m_table.gridRowCount())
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
