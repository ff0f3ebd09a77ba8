#include "engine/config/ConfigCommands.h"

#include "engine/accounts/UserRights.h"
#include "engine/link/Channel.h"
#include "engine/bus/CustomCommand.h"
#include "engine/network/MeterTable.h"
#include "engine/network/MeterRequests.h"
#include "engine/network/SelectedRowsRun.h"
#include "engine/network/SingleReadRun.h"
#include "engine/network/SecondaryFind.h"
#include "engine/shell/ActivityLog.h"
#include "engine/shell/LiveSettings.h"
#include "protocol/config/ConfigTelegrams.h"
#include "protocol/link/Frames.h"

#include <algorithm>

namespace ravset {

namespace {
constexpr int MediumColumn = 6;
constexpr int ManufacturerColumn = 3;

QString padded(const QString &text)
{
    return text.rightJustified(8, QLatin1Char('0'), false);
}

QString notDigitsText(const QString &text)
{
    return QStringLiteral("\"%1\" is not 8 decimal digits").arg(text);
}
} // namespace

ConfigCommands::ConfigCommands(ActivityLog &log, LiveSettings &settings, Channel &channel, MeterTable &table,
                               MeterRequests &requests, SingleReadRun &singleRead, SelectedRowsRun &rows,
                               SecondaryFind &find, CustomCommand &freeCommand, const UserRights &rights,
                               QObject *parent)
    : QObject(parent), m_log(log), m_settings(settings), m_channel(channel), m_table(table), m_requests(requests),
      m_singleRead(singleRead), m_rows(rows), m_find(find), m_freeCommand(freeCommand), m_rights(rights)
{
    attachBatchJobs();
}

void ConfigCommands::attachBatchJobs()
{
    m_rows.SetJobSender(BatchJob::SetBaud, [this](int, int address, const QString &) {
        return TelegramSending(SendSetBaud(std::uint8_t(address), m_rows.BaudCode()));
    });
    m_rows.SetJobSender(BatchJob::SetPulse, [this](int, int address, const QString &) {
        return TelegramSending(SendSetPulseWidth(std::uint8_t(address), PulseWidthCode(inputs.pulseWidth)));
    });
    // Every flagged row gets the telegram the command gives one meter: set medium with the
    // row's own identification, set unit with the row's own medium.
    m_rows.SetJobSender(BatchJob::SetUnit, [this](int row, int address, const QString &id) {
        const auto a = std::uint8_t(address);
        if (m_batchSetsMedium) {
            if (const auto t = mediumTelegram(a, id))
                return TelegramSending(*t, SendPath::mediumChange(a));
        } else if (const auto t = unitTelegram(a, rowMedium(row))) {
            return TelegramSending(*t, SendPath::unitChange(a));
        }
        return Sending{};
    });
}

QString ConfigCommands::rowMedium(int row) const
{
    return m_table.Cell(row, MediumColumn);
}

std::optional<std::uint8_t> ConfigCommands::selectedTarget() const
{
    if (m_singleRead.broadcast())
        return mbus::AddrBroadcast;
    if (const std::optional<int> a = m_requests.SelectedAddressNumber())
        return std::uint8_t(*a);
    return std::nullopt;
}

bool ConfigCommands::openFor(const BusRun &run)
{
    // A command that waits for another is refused before the channel opens: opening or
    // releasing it would purge or close the port under the running one.
    return run.mayStart() && m_channel.OpenChannel();
}

const BusRun &ConfigCommands::addressRun() const
{
    // By ID the find selects the meter and sends the new address; on broadcast the single read does.
    if (m_singleRead.broadcast())
        return m_singleRead;
    return m_find;
}

void ConfigCommands::endQuietly()
{
    // Nothing went out: the channel opened for the command is not kept.
    m_channel.ReleaseChannel();
}

void ConfigCommands::runCommon(const Common &command)
{
    const int rows = m_table.CountSelectedRows();
    if (rows == 0) {
        m_log.LogAdd(QStringLiteral("Nothing selected from the table..."));
        endQuietly();
        return;
    }
    if (rows > 1) {
        // A refused start (the run is going already) leaves the channel to the run in hand.
        m_rows.Start(command.job, AnswerTo::Table, command.name);
        return;
    }
    if (!m_singleRead.broadcast() && m_table.SelectedAddress() == MeterTable::NoAddress) {
        endQuietly();
        return;
    }
    bool reRead = false;
    Request request;
    if (const std::optional<std::uint8_t> a = selectedTarget()) {
        if (const auto telegram = command.build(*a)) {
            reRead = command.reRead;
            request = TelegramRequest(*telegram, command.path(*a));
            request.sending.failText = command.failText; // a failed send ends the command at once
        }
    }
    // Without a telegram the wait ends the command with "No response from address ".
    m_singleRead.Await(request, reRead);
}

bool ConfigCommands::sendToOne(const Builder &build, const QString &failText, bool reRead)
{
    const std::optional<std::uint8_t> a = selectedTarget();
    if (!a) {
        m_log.LogAdd(failText + QStringLiteral("\"%1\" is not an address").arg(m_table.SelectedAddress()));
        endQuietly();
        return false;
    }
    const auto telegram = build(*a);
    if (!telegram) {
        endQuietly();
        return false;
    }
    Request request = TelegramRequest(*telegram);
    request.sending.failText = failText;
    m_singleRead.Await(request, reRead);
    return true;
}

// --- baud rate, pulse width, medium, unit ---

void ConfigCommands::SetBaud()
{
    if (!m_rights.mayChangeDevices(m_log))
        return;
    const QString text = inputs.baud;
    const bool nineSix = text == QLatin1String("9600");
    const std::optional<std::uint8_t> code = BaudCode(text);
    if (!code && !nineSix) {
        m_log.LogAdd(QStringLiteral("Wrong baud..."));
        return;
    }
    if (!openFor(m_singleRead))
        return;
    if (nineSix) {
        m_log.LogAdd(QStringLiteral("Incorrect baud selected, permitted are 300,2400,4800..."));
        endQuietly();
        return;
    }
    if (!m_rows.running()) // the speed of a batch in hand stays its own
        m_rows.SetBaudCode(*code);
    runCommon({[c = *code](std::uint8_t a) { return std::optional(SendSetBaud(a, c)); },
               [](std::uint8_t) { return SendPath::telegram(); }, false, BatchJob::SetBaud,
               QStringLiteral("Baud rate"), QStringLiteral("Exception changing baud - ")});
}

void ConfigCommands::SetPulseWidth()
{
    if (!m_rights.mayChangeDevices(m_log))
        return;
    if (inputs.pulseWidth.isEmpty()) {
        m_log.LogAdd(QStringLiteral("Wrong pulse width..."));
        return;
    }
    if (!openFor(m_singleRead))
        return;
    runCommon({[this](std::uint8_t a) { return std::optional(SendSetPulseWidth(a, PulseWidthCode(inputs.pulseWidth))); },
               [](std::uint8_t) { return SendPath::telegram(); }, false, BatchJob::SetPulse,
               QStringLiteral("Pulse width"), QStringLiteral("Exception setting pulse width - ")});
}

std::optional<QByteArray> ConfigCommands::mediumTelegram(std::uint8_t address, const QString &id)
{
    const MediumTelegram t = SendSetMedium(address, MediumCode(inputs.medium), id);
    if (t.idOverridden)
        m_log.LogAdd(QStringLiteral("ID overrided with FFFFFFFF, exception..."));
    return t.frame;
}

void ConfigCommands::SetMedium()
{
    if (!m_rights.mayChangeDevices(m_log))
        return;
    if (inputs.medium.isEmpty()) {
        m_log.LogAdd(QStringLiteral("Incomplete data entered to program medium ..."));
        return;
    }
    if (!openFor(m_singleRead))
        return;
    if (!m_rows.running()) // a batch in hand keeps its own telegram
        m_batchSetsMedium = true;
    runCommon({[this](std::uint8_t a) {
                   return mediumTelegram(a, a == mbus::AddrBroadcast ? QStringLiteral("FFFFFFFF") : m_table.SelectedId());
               },
               [](std::uint8_t a) { return SendPath::mediumChange(a); }, true, BatchJob::SetUnit, QStringLiteral("Medium"),
               QStringLiteral("Exception changing medium - ")});
}

bool ConfigCommands::checkUnit()
{
    if (!UnitNames().contains(inputs.unit)) {
        m_log.LogAdd(QStringLiteral("Incorrect unit. Allowable units are l,Wh,kJ,N/A..."));
        return false;
    }
    // A constant outside the table would give the counter another quantity's VIF.
    if (!UnitVif(inputs.constant, inputs.unit)) {
        m_log.LogAdd(QStringLiteral("Incorrect constant. Allowable constants are ") + AllowedConstantsText()
                     + QStringLiteral("..."));
        return false;
    }
    return true;
}

std::optional<QByteArray> ConfigCommands::unitTelegram(std::uint8_t address, const QString &medium)
{
    const std::optional<std::uint8_t> vif = UnitVif(inputs.constant, inputs.unit);
    if (!vif)
        return std::nullopt; // the constant changed to one outside the table mid-run
    return SendSetUnit(address, MediumCode(medium), *vif);
}

void ConfigCommands::SetUnit()
{
    if (!m_rights.mayChangeDevices(m_log))
        return;
    if (!checkUnit())
        return;
    if (inputs.relay) {
        SetRelayUnit();
        return;
    }
    if (!openFor(m_singleRead))
        return;
    if (!m_rows.running()) // a batch in hand keeps its own telegram
        m_batchSetsMedium = false;
    runCommon({[this](std::uint8_t a) { return unitTelegram(a, rowMedium(m_table.CurrentRow())); },
               [](std::uint8_t a) { return SendPath::unitChange(a); }, true, BatchJob::SetUnit, QStringLiteral("Unit"),
               QStringLiteral("Exception setting type - ")});
}

QString ConfigCommands::RelayValueFault(const QString &value)
{
    const bool digits = !value.isEmpty() && value.size() <= 8
                        && std::all_of(value.begin(), value.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
    return digits ? QString() : QStringLiteral("Incorrect relay value, must be 1 to 8 digits...");
}

void ConfigCommands::SetRelayUnit()
{
    if (!m_rights.mayChangeDevices(m_log))
        return;
    if (inputs.unit.isEmpty()) {
        m_log.LogAdd(QStringLiteral("Enter unit - l,Wh,kJ,N/A..."));
        return;
    }
    if (inputs.constant.isEmpty()) {
        m_log.LogAdd(QStringLiteral("Enter constant - 0.001,0.01,0.1,1,etc..."));
        return;
    }
    if (!checkUnit())
        return;
    if (const QString fault = RelayValueFault(inputs.relayValue); !fault.isEmpty()) {
        m_log.LogAdd(fault);
        return;
    }
    // The relay telegram carries one relay's value: flagged rows never turn it into a batch
    // of another telegram.
    if (const int rows = m_table.CountSelectedRows(); rows > 1) {
        m_log.LogAdd(QStringLiteral("Relay unit is set on one relay at a time: %1 rows selected...").arg(rows));
        return;
    }
    if (!openFor(m_singleRead))
        return;
    const std::uint8_t vif = *UnitVif(inputs.constant, inputs.unit);
    const QString value = padded(inputs.relayValue);
    const QString fail = QStringLiteral("Exception changing counter - ");
    if (!m_singleRead.broadcast()) {
        if (m_table.SelectedAddress() == MeterTable::NoAddress) {
            endQuietly();
            return;
        }
        if (m_table.Cell(m_table.CurrentRow(), ManufacturerColumn) != QLatin1String("REL")) {
            m_log.LogAdd(QStringLiteral("This m-bus device is NOT Relay! Skipping..."));
            endQuietly();
            return;
        }
    }
    sendToOne([&](std::uint8_t a) -> std::optional<QByteArray> {
                  const auto t = SendSetRelayUnit(a, value, vif);
                  if (!t)
                      m_log.LogAdd(fail + notDigitsText(value));
                  return t;
              },
              fail, true);
}

// --- the exactly-one-meter commands ---

void ConfigCommands::SetId()
{
    if (!m_rights.mayChangeDevices(m_log))
        return;
    if (m_table.CountSelectedRows() != 1) {
        m_log.LogAdd(QStringLiteral("Nothing selected from the table or too many selected..."));
        return;
    }
    if (inputs.newId.size() != 8) {
        m_log.LogAdd(QStringLiteral("Incorrect ID, must be 8 digits..."));
        return;
    }
    if (!openFor(m_singleRead))
        return;
    const QString fail = QStringLiteral("Exception changing address - ");
    const QString id = inputs.newId;
    sendToOne([&](std::uint8_t a) -> std::optional<QByteArray> {
                  const auto t = SendSetId(a, id);
                  if (!t)
                      m_log.LogAdd(fail + notDigitsText(id));
                  return t;
              },
              fail, true);
}

void ConfigCommands::SetCounterValue()
{
    if (!m_rights.mayChangeDevices(m_log))
        return;
    if (inputs.counterValue.isEmpty()) {
        m_log.LogAdd(QStringLiteral("Pulse value is not entered..."));
        return;
    }
    if (inputs.counterValue.size() > 8) {
        m_log.LogAdd(QStringLiteral("Incorrect pulse value, at most 8 digits..."));
        return;
    }
    if (!openFor(m_singleRead))
        return;
    if (m_table.CountSelectedRows() != 1) {
        m_log.LogAdd(QStringLiteral("Not or too much counters/inputs selected. Setting value is for one input at a time!"));
        endQuietly();
        return;
    }
    const QString value = padded(inputs.counterValue);
    if (!selectedTarget()) {
        endQuietly(); // an address that is no number sends nothing
        return;
    }
    sendToOne([&](std::uint8_t a) { return SendSetCounterValue(a, value); }, QString(), true);
}

void ConfigCommands::SetCounterMode()
{
    if (!m_rights.mayChangeDevices(m_log))
        return;
    if (inputs.counterMode.isEmpty()) {
        m_log.LogAdd(QStringLiteral("Nothing selected to do..."));
        return;
    }
    if (!CounterModeCode(inputs.counterMode)) {
        m_log.LogAdd(QStringLiteral("Not a proper selection from Combo box..."));
        return;
    }
    if (!openFor(m_freeCommand))
        return;
    if (m_table.CountSelectedRows() != 1) {
        m_log.LogAdd(QStringLiteral("Not or too much counters/inputs selected. Select only FIRST input of a counter!"));
        endQuietly();
        return;
    }
    // No broadcast: the mode goes to the selected meter only.
    const std::optional<int> a = m_requests.SelectedAddressNumber();
    if (!a) {
        endQuietly(); // "256" or no number: nothing goes out
        return;
    }
    // The meter's answer is shown raw, in hexadecimal.
    m_freeCommand.setHexMode(true);
    Request request = TelegramRequest(*SendSetCounterMode(std::uint8_t(*a), inputs.counterMode));
    request.sending.failText = QStringLiteral("Exception changing counter property - ");
    m_freeCommand.Await(request);
}

void ConfigCommands::LinkReset()
{
    if (!m_rights.mayChangeDevices(m_log))
        return;
    if (m_table.CountSelectedRows() != 1) {
        m_log.LogAdd(QStringLiteral("Nothing selected from the table or too many selected..."));
        return;
    }
    if (!openFor(m_singleRead))
        return;
    sendToOne([](std::uint8_t a) { return std::optional(BuildShortFrame(mbus::SND_NKE, a)); },
              QStringLiteral("Exception during SND_NKE - "), false);
}

// --- primary address ---

bool ConfigCommands::onBroadcast() const
{
    return m_singleRead.broadcast();
}

QList<AddressClash> ConfigCommands::NewAddressClashes() const
{
    const int newAddress = inputs.newAddress;
    const QString id = m_table.SelectedId();
    if (newAddress < 0 || newAddress >= 250 || (!m_singleRead.broadcast() && id.isEmpty()))
        return {};
    return FindAddressClashes(m_table.AddressHolders(), {{m_table.CurrentRow(), id, QString::number(newAddress), {}}});
}

void ConfigCommands::SetPrimaryAddress()
{
    if (!m_rights.mayChangeDevices(m_log)) {
        if (m_find.AutoAddressing)
            Q_EMIT autoAddressSkipped(QStringLiteral("no device permission"));
        return;
    }
    const int newAddress = inputs.newAddress;
    if (newAddress >= 250 || newAddress < 0) {
        m_log.LogAdd(QStringLiteral("Incorrect primary address, must be under 250..."));
        if (m_find.AutoAddressing)
            Q_EMIT autoAddressSkipped(QStringLiteral("address %1 is not under 250").arg(newAddress));
        return;
    }
    if (!openFor(addressRun())) {
        // The refusal or the channel's failure has its line; the row ends, the run goes on.
        if (m_find.AutoAddressing)
            Q_EMIT autoAddressSkipped(QStringLiteral("the bus or the channel could not be used"));
        return;
    }
    if (!m_singleRead.broadcast()) {
        const QString id = m_table.SelectedId();
        if (!id.isEmpty()) {
            m_find.StartSetAddress(id, SendSetAddress(mbus::AddrSelected, std::uint8_t(newAddress)));
            return;
        }
        if (m_find.AutoAddressing)
            Q_EMIT autoAddressSkipped(QStringLiteral("the row has no ID"));
        else
            endQuietly();
        return;
    }
    if (m_table.SelectedAddress() == MeterTable::NoAddress) {
        endQuietly();
        return;
    }
    m_singleRead.Await(TelegramRequest(SendSetAddress(mbus::AddrBroadcast, std::uint8_t(newAddress))));
}

} // namespace ravset
