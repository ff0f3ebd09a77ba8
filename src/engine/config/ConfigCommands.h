#pragma once
#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>

#include "protocol/network/AddressClash.h"

namespace ravset {

class ActivityLog;
class BusRun;
class Channel;
class CustomCommand;
class LiveSettings;
class MeterTable;
class MeterRequests;
class SecondaryFind;
class SelectedRowsRun;
class SingleReadRun;
class UserRights;
enum class BatchJob;
struct SendPath;

// What the configuration group's controls hold; the panel keeps it current as the user
// types and picks, so a batch row reads the controls as they stand when it is reached.
struct ConfigInputs {
    int newAddress = 1;      // UD_new_address
    QString newId;           // Edit_new_id
    QString baud;            // Combo_set_baud
    QString medium;          // Combo_medium
    QString unit;            // Combo_unit
    QString constant;        // Combo_constant
    bool relay = false;      // Check_fenwold "Relay"
    QString pulseWidth;      // Combo_pulse_width
    QString counterValue;    // Edit_valuePulses
    QString counterMode;     // Combo_counterType
    QString relayValue;      // Edit_liter_rel "Relay value:", the relay's value in the unit and constant
};

// The commands that change meters: each asks the user's rights first (without the device
// permission one line and nothing else), checks its inputs, then works on the selected meter,
// on the broadcast address or, with several flagged rows, as a selected-rows run. Answers
// are taken by the response engine (Timer_respond), the single find's chain
// (Timer_secondary) or the batch run (Timer_set).
class ConfigCommands : public QObject {
    Q_OBJECT
public:
    ConfigCommands(ActivityLog &log, LiveSettings &settings, Channel &channel, MeterTable &table,
                   MeterRequests &requests, SingleReadRun &singleRead, SelectedRowsRun &rows, SecondaryFind &find,
                   CustomCommand &freeCommand, const UserRights &rights,
                   QObject *parent = nullptr);

    ConfigInputs inputs;

    void SetPrimaryAddress(); // Butt_set_address; also each step of automatic addressing
    // The meters of the table that already hold the address SetPrimaryAddress would give the
    // selected meter (or every meter, on broadcast); none when the command would refuse the
    // address or send nothing. The window asks before it sends.
    QList<AddressClash> NewAddressClashes() const;
    // Whether the commands go to the broadcast address ("work on broadcast (0xFE)").
    bool onBroadcast() const;
    void SetId();             // Butt_set_id
    void SetBaud();           // Butt_set_baud
    void SetMedium();         // Butt_set_medium
    void SetUnit();           // Butt_set_unit (the relay unit with "Relay" ticked)
    void SetRelayUnit();      // BitBtn19 (hidden; "Set unit" with "Relay" ticked runs it)
    // Why a relay value cannot be sent (1 to 8 digits), or empty.
    static QString RelayValueFault(const QString &value);
    void SetPulseWidth();     // Butt_set_pulse
    void SetCounterValue();   // Butt_setValue
    void SetCounterMode();    // Butt_counterType
    void LinkReset();         // Butt_reset (hidden)

Q_SIGNALS:
    // Set address refused or skipped during automatic addressing (`reason`): the run goes on.
    void autoAddressSkipped(const QString &reason);

private:
    // The telegram of one command for one target address; nullopt sends nothing.
    using Builder = std::function<std::optional<QByteArray>(std::uint8_t address)>;
    struct Common {
        Builder build;
        std::function<SendPath(std::uint8_t address)> path;
        bool reRead = false;
        BatchJob job;
        QString name;     // the batch's lines start with it ("Pulse width")
        QString failText; // a failed send on the one-meter path: this, then the link's reason
    };
    // With the channel open. 0 rows: message; 1 row: broadcast or the selected meter, then Timer_respond; more: the
    // selected-rows run with the command's job.
    void runCommon(const Common &command);
    // The exactly-one-meter commands: FEh or the selected address, then Timer_respond.
    // False (after logging `failText`) when the address is no number.
    bool sendToOne(const Builder &build, const QString &failText, bool reRead);
    std::optional<std::uint8_t> selectedTarget() const;
    bool checkUnit();
    std::optional<QByteArray> unitTelegram(std::uint8_t address, const QString &medium);
    std::optional<QByteArray> mediumTelegram(std::uint8_t address, const QString &id);
    QString rowMedium(int row) const;
    void attachBatchJobs();
    void endQuietly();
    // The run that will carry the command may start (else its refusal is logged) and the
    // channel opened.
    bool openFor(const BusRun &run);
    const BusRun &addressRun() const;

    ActivityLog &m_log;
    LiveSettings &m_settings;
    Channel &m_channel;
    MeterTable &m_table;
    MeterRequests &m_requests;
    SingleReadRun &m_singleRead;
    SelectedRowsRun &m_rows;
    SecondaryFind &m_find;
    CustomCommand &m_freeCommand;
    const UserRights &m_rights;
    bool m_batchSetsMedium = false; // job 3 of a set-medium run, else of a set-unit run
};

} // namespace ravset
