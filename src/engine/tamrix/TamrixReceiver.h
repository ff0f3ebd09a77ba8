#pragma once
#include <QObject>
#include <optional>

#include "protocol/tamrix/TamrixCommands.h"

namespace ravset {

class Channel;
class CustomCommand;
class RadioTable;
class UserRights;

// Sends the Tamrix's text commands on the active channel: single commands with their reply
// shown by the custom command's answer timer, and the programming run's commands, whose
// replies the run reads itself. Holds the key group's state, which the page's boxes and the
// programming run share.
class TamrixReceiver : public QObject {
    Q_OBJECT
public:
    TamrixReceiver(Channel &channel, CustomCommand &customCommand, RadioTable &table, const UserRights &rights,
                   QObject *parent = nullptr);

    // Opens the channel first; nothing at all when that fails. The reply is logged once it
    // is complete, or one response timeout later, and the channel is released.
    void SendTamrixCommand(const tamrix::Command &command);
    // The same sending on a channel the caller opened, without the reply display (the
    // programming run's request sends its commands so).
    void SendTamrixRunCommand(const tamrix::Command &command);
    // A checked operation: its refusal is logged, or its commands go out in order on one
    // opening of the channel (opening it again would purge the port under the first one),
    // and their replies are shown together. Commands that change the receiver need the
    // device permission.
    void Run(const tamrix::Checked &checked);

    // The selected row of the radio-meter table, if any.
    std::optional<tamrix::RowFields> SelectedRow() const;

    // The key group: Edit_encryption and its boxes. "ASCII" and "HEX" exclude each other.
    tamrix::KeyOptions keyOptions() const { return m_key; }
    void setKeyText(const QString &text) { m_key.keyText = text; }
    void setAsciiKey(bool ascii);
    void setKeyByAddress(bool on);
    void setKeyById(bool on);
    void setOneKeyAll(bool on);
    // "Save in Orvo" (`BitBtn32`).
    void SaveKey();
    // The same commands for the programming run, which sends them itself: its refusal is
    // logged and nothing comes back.
    QList<tamrix::Command> KeyCommandsForRun();

    Channel &channel() const { return m_channel; }

Q_SIGNALS:
    void keyOptionsChanged();

private:
    // One command on the opened channel; nothing goes out while its link is down.
    void sendOnOpenChannel(const tamrix::Command &command);
    void setFlag(bool tamrix::KeyOptions::*flag, bool on);

    Channel &m_channel;
    CustomCommand &m_customCommand;
    RadioTable &m_table;
    const UserRights &m_rights;
    tamrix::KeyOptions m_key;
};

} // namespace ravset
