#pragma once
// The Tamrix receiver's text commands: a lower-case prefix ending in "=" (or a bare query)
// and an argument, sent exactly as built, with no terminator, frame or checksum. Keys and
// bindings carry raw bytes after a comma.
#include <QByteArray>
#include <QDate>
#include <QList>
#include <QString>
#include <QTime>
#include <optional>

namespace ravset::tamrix {

// One command and the activity-log line that goes with it.
struct Command {
    QByteArray prefix;
    QByteArray argument;
    QString logLine;
    // The lines of the receiver's reply ("Done!", "Error"...); 0 for a query, whose reply
    // has as many lines as the receiver has to say.
    int replyLines = 1;
    QByteArray bytes() const { return prefix + argument; }
    // A "set ..." or "del ..." command changes the receiver; a "get ..." only asks it.
    bool changesReceiver() const { return prefix.startsWith("set ") || prefix.startsWith("del "); }
};

// The lines the replies to `commands` hold together; 0 when one of them is a query.
int ReplyLines(const QList<Command> &commands);

// What a checked operation gives: the commands to send in order, or the one message that
// refused it. Neither means the operation does nothing at all.
struct Checked {
    QList<Command> commands;
    QString refusal;
};

// --- settings of the receiver ---
QByteArray DateArgument(const QDate &date); // DD/MM/YY
QByteArray TimeArgument(const QTime &time); // HH:MM:SS
Command DateCommand(const QDate &date);
Command TimeCommand(const QTime &time);
Command ReadoutCommand(int interval); // "Save interval", 1..240
int RadioModeCode(const QString &text); // "T1" 1 ... any other text 1
Command RadioModeCommand(const QString &text);
std::optional<Command> RoleCommand(const QString &text);
std::optional<Command> WorkModeCommand(const QString &text);
// The on/off options of Combo_orvoOnOff ("RSSI", "Timestamp", ...).
std::optional<Command> OnOffCommand(const QString &option, bool on);
Command InfoCommand();   // "get serv"
Command RadioStatusCommand(); // "get wsta"
Command RadioOutputCommand(bool on); // "set rtra=1" / "set rtra=0"

// --- the selected row of the radio-meter table ---
struct RowFields {
    QString id;           // column 0
    QString address;      // column 1
    QString manufacturer; // column 2
    QString version;      // column 3
    QString device;       // column 4
};

inline const QString NoRowSelected = QStringLiteral("No row selected from the table...");
inline const QString WrongId = QStringLiteral("Wrong ID, must be 8-digits...");
inline const QString WrongAddress = QStringLiteral("Not correct Primary address...");
inline const QString KeyLength = QStringLiteral("Encryption key must be 16 bytes exactly, skipping...");
inline const QString WrongHexKey = QStringLiteral("Wrong HEX key, 0..F uppercase allowed only");
inline const QString MasterKeyLog = QStringLiteral("Setting Master Key for all devices");

// The 8 bytes of "set bind=": the ID in packed BCD, least significant pair first, the
// manufacturer code low byte first, the version and the device type. Empty when the ID is
// not 8 hex digits, the manufacturer not three characters, or the version or device is not
// a number from 0 to 255 other than 254.
QByteArray TamrixBindRecord(const QString &id, const QString &manufacturer, const QString &version,
                            const QString &device);
// `BitBtn30` and `BitBtn31`: `label` is the text of Label45, for the log line.
Checked BindCommand(const std::optional<RowFields> &row, const QString &label);
Checked UnbindCommand(const std::optional<RowFields> &row, const QString &label);

// The key group: the text of Edit_encryption and its boxes.
struct KeyOptions {
    QString keyText;
    bool ascii = false;     // Check_encr_ascii, else HEX
    bool byAddress = false; // Check_encr_primary
    bool byId = false;      // Check_encr_id
    bool oneKeyAll = false; // Check_master_key
};
// The 16 key bytes the key group holds (16 characters in ASCII, 32 upper-case hex digits in
// HEX), or nothing.
std::optional<QByteArray> KeyEntryBytes(const KeyOptions &options);
// "Save in Orvo": every check first, so a refusal sends nothing at all.
Checked KeyCommands(const std::optional<RowFields> &row, const KeyOptions &options);

// --- the programming run ---
Command ActivateCommand(int address, const QString &id);
Command UnitCommand(int address, int code);
Command DeleteCommand(int address);
// Cut to the first 8 characters, or padded with leading zeros to 8; empty stays empty.
QString NormaliseId(const QString &id);
// The Tamrix's unit code of a medium text (column 5): its own names and the meter table's.
int UnitCode(const QString &medium);

} // namespace ravset::tamrix
