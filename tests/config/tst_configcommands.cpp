// The configuration commands and automatic addressing against the simulated bus behind a
// loopback LAN adapter: each command's checks, the bytes it sends to one meter, to the
// broadcast address and to flagged rows, and what the meters do with them.
#include <QSignalSpy>
#include <QtTest>

#include "engine/accounts/UserRights.h"
#include "engine/config/AutoAddressing.h"
#include "engine/config/ConfigCommands.h"
#include "protocol/config/ConfigTelegrams.h"
#include "protocol/link/Frames.h"
#include "protocol/network/Selection.h"
#include "protocol/link/HexDump.h"
#include "support/OperatorRights.h"
#include "support/SimEngines.h"

using namespace ravset;
using namespace ravset::testing;

namespace {

const QByteArray Bus = R"({"meters": [
  {"address": 1, "id": "12345678", "manufacturer": "WTR", "medium": "07", "records": [{"dif": "0C", "vif": "13", "value": 1000, "counter": true}]},
  {"address": 2, "id": "22345678", "manufacturer": "WTR", "medium": "07", "records": [{"dif": "0C", "vif": "13", "value": 2000, "counter": true}]},
  {"address": 5, "id": "87654321", "manufacturer": "QVX", "version": "15", "medium": "07", "status": "80",
   "records": [{"dif": "0C", "vif": "13", "value": 300, "counter": true}]},
  {"address": 7, "id": "55555555", "manufacturer": "REL", "medium": "07", "records": [{"dif": "0C", "vif": "13", "value": 7, "counter": true}]}
]})";

// ID, address, key, manufacturer, value, unit, medium
const QVector<QStringList> Rows = {
    {"12345678", "1", "", "WTR", "", "", "Water"},
    {"22345678", "2", "", "WTR", "", "", "Water"},
    {"87654321", "5", "", "QVX", "", "", "Cold water"},
    {"55555555", "7", "", "REL", "", "", "Water"},
};

enum Command { Address, Id, Baud, Medium, Unit, Pulse, CounterValue, CounterMode, Reset };
using Method = void (ConfigCommands::*)();
const Method Methods[] = {&ConfigCommands::SetPrimaryAddress, &ConfigCommands::SetId, &ConfigCommands::SetBaud,
                          &ConfigCommands::SetMedium, &ConfigCommands::SetUnit, &ConfigCommands::SetPulseWidth,
                          &ConfigCommands::SetCounterValue, &ConfigCommands::SetCounterMode, &ConfigCommands::LinkReset};

// The commands' inputs as a technician would leave them, each row changing one.
ConfigInputs goodInputs()
{
    ConfigInputs in;
    in.newAddress = 9;
    in.newId = "21436587";
    in.baud = "2400";
    in.medium = "Cold water";
    in.unit = "l";
    in.constant = "10";
    in.pulseWidth = "10ms";
    in.counterValue = "20000000";
    in.counterMode = "Independent addresses";
    in.relayValue = "10";
    return in;
}

struct Fixture : SimEngines {
    ConfigCommands &commands = configCommands;
    Fixture() : SimEngines(Bus) { commands.inputs = goodInputs(); }

    void run(int command)
    {
        const Method method = Methods[command];
        (commands.*method)();
    }
};

QString dump(const QByteArray &frame) { return HexDump(frame).trimmed(); }


} // namespace

class TstConfigCommands : public QObject {
    Q_OBJECT
private slots:
    // Each refusal: its message, and nothing on the wire.
    void refusals_data()
    {
        QTest::addColumn<int>("command");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QList<int>>("flagged");
        QTest::addColumn<QString>("message");
        const QList<int> one{1}, two{1, 2}, none{};
        QTest::newRow("baud 1200") << int(Baud) << "baud" << "1200" << one << "Wrong baud...";
        QTest::newRow("baud 9600") << int(Baud) << "baud" << "9600" << one << "Incorrect baud selected, permitted are 300,2400,4800...";
        QTest::newRow("pulse empty") << int(Pulse) << "pulseWidth" << "" << one << "Wrong pulse width...";
        QTest::newRow("medium empty") << int(Medium) << "medium" << "" << one << "Incomplete data entered to program medium ...";
        QTest::newRow("unit m3") << int(Unit) << "unit" << "m3" << one << "Incorrect unit. Allowable units are l,Wh,kJ,N/A...";
        QTest::newRow("constant 5") << int(Unit) << "constant" << "5" << one
                                    << "Incorrect constant. Allowable constants are 0.001,0.01,0.1,1,10,100,1000,10000...";
        QTest::newRow("constant 5 on rows") << int(Unit) << "constant" << "5" << two
                                            << "Incorrect constant. Allowable constants are 0.001,0.01,0.1,1,10,100,1000,10000...";
        QTest::newRow("relay on a meter") << int(Unit) << "relay" << "1" << one << "This m-bus device is NOT Relay! Skipping...";
        QTest::newRow("id on two rows") << int(Id) << "newId" << "21436587" << two
                                        << "Nothing selected from the table or too many selected...";
        QTest::newRow("value empty") << int(CounterValue) << "counterValue" << "" << one << "Pulse value is not entered...";
        QTest::newRow("value on two rows") << int(CounterValue) << "counterValue" << "5" << two
                                           << "Not or too much counters/inputs selected. Setting value is for one input at a time!";
        QTest::newRow("mode empty") << int(CounterMode) << "counterMode" << "" << one << "Nothing selected to do...";
        QTest::newRow("mode other") << int(CounterMode) << "counterMode" << "Other" << one << "Not a proper selection from Combo box...";
        QTest::newRow("mode on two rows") << int(CounterMode) << "counterMode" << "Single ID for all" << two
                                          << "Not or too much counters/inputs selected. Select only FIRST input of a counter!";
        QTest::newRow("address 250") << int(Address) << "newAddress" << "250" << one << "Incorrect primary address, must be under 250...";
        QTest::newRow("nothing flagged") << int(Pulse) << "pulseWidth" << "5ms" << none << "Nothing selected from the table...";
        QTest::newRow("reset nothing flagged") << int(Reset) << "" << "" << none
                                               << "Nothing selected from the table or too many selected...";
    }
    void refusals()
    {
        QFETCH(int, command);
        QFETCH(QString, field);
        QFETCH(QString, value);
        QFETCH(QList<int>, flagged);
        QFETCH(QString, message);
        Fixture f;
        f.setRows(Rows, flagged, 1);
        ConfigInputs &in = f.commands.inputs;
        const QHash<QString, QString *> texts{{"baud", &in.baud},         {"pulseWidth", &in.pulseWidth},
                                             {"medium", &in.medium},     {"unit", &in.unit},
                                             {"constant", &in.constant}, {"newId", &in.newId},
                                             {"counterValue", &in.counterValue}, {"counterMode", &in.counterMode}};
        if (texts.contains(field))
            *texts[field] = value;
        else if (field == "relay")
            in.relay = true;
        else if (field == "newAddress")
            in.newAddress = value.toInt();
        f.run(command);
        QCOMPARE(f.log.lines().count(message), 1);
        QTRY_VERIFY(f.idle());
        QCOMPARE(f.wireUpToNow(), QStringList());
    }

    // The relay unit: the value from "Relay value:" in the relay-unit telegram to the one
    // relay (or the broadcast address), then the re-read; a value that is no 1 to 8 digits,
    // or several flagged rows, is refused before anything goes out (never a set-unit batch).
    void relayUnit_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("broadcast");
        QTest::addColumn<QList<int>>("flagged");
        QTest::addColumn<QString>("line");     // the refusal; empty when it is sent
        QTest::addColumn<QString>("telegram"); // what goes out first
        const QList<int> relay{4}, two{3, 4};
        const QString refusedValue = "Incorrect relay value, must be 1 to 8 digits...";
        QTest::newRow("relay") << "10" << false << relay << "" << dump(*SendSetRelayUnit(7, "00000010", 0x13));
        QTest::newRow("broadcast") << "12345678" << true << relay << "" << dump(*SendSetRelayUnit(0xFE, "12345678", 0x13));
        QTest::newRow("no value") << "" << false << relay << refusedValue << "";
        QTest::newRow("nine digits") << "123456789" << false << relay << refusedValue << "";
        QTest::newRow("two rows") << "10" << false << two << "Relay unit is set on one relay at a time: 2 rows selected..." << "";
    }
    void relayUnit()
    {
        QFETCH(QString, value);
        QFETCH(bool, broadcast);
        QFETCH(QList<int>, flagged);
        QFETCH(QString, line);
        QFETCH(QString, telegram);
        Fixture f;
        f.setRows(Rows, flagged, 4);
        f.singleRead.SetBroadcast(broadcast);
        f.commands.inputs.relay = true;
        f.commands.inputs.unit = "l";
        f.commands.inputs.constant = "1";
        f.commands.inputs.relayValue = value;
        f.run(Unit);
        QVERIFY(!f.selectedRows.running());
        QTRY_VERIFY_WITH_TIMEOUT(f.idle(), 5000);
        const QStringList sent = f.wireUpToNow();
        if (!line.isEmpty()) {
            QCOMPARE(f.log.lines().count(line), 1);
            QCOMPARE(sent, QStringList());
            return;
        }
        QVERIFY(!sent.isEmpty());
        QCOMPARE(sent.first(), telegram);
        QVERIFY(sent.contains(dump(f.requests.ReadRequestFrame(broadcast ? 0xFE : 7))));
        QCOMPARE(f.log.lines().filter("Exception").size(), 0);
    }

    // One selected meter, or the broadcast address: the telegram, then (for the commands
    // that re-read) REQ_UD2 to the same address.
    void oneMeter_data()
    {
        QTest::addColumn<int>("command");
        QTest::addColumn<int>("row");
        QTest::addColumn<bool>("broadcast");
        QTest::addColumn<QString>("telegram");
        QTest::addColumn<bool>("reRead");
        QTest::newRow("id") << int(Id) << 1 << false << dump(*SendSetId(1, "21436587")) << true;
        QTest::newRow("id broadcast") << int(Id) << 1 << true << dump(*SendSetId(0xFE, "21436587")) << true;
        QTest::newRow("baud") << int(Baud) << 1 << false << dump(SendSetBaud(1, 0xBB)) << false;
        QTest::newRow("medium") << int(Medium) << 1 << false << dump(SendSetMedium(1, 0x16, "12345678").frame) << true;
        QTest::newRow("medium broadcast") << int(Medium) << 1 << true << dump(SendSetMedium(0xFE, 0x16, "FFFFFFFF").frame) << true;
        QTest::newRow("unit takes the row's medium") << int(Unit) << 3 << false << dump(SendSetUnit(5, 0x16, 0x14)) << true;
        QTest::newRow("pulse width") << int(Pulse) << 3 << false << dump(SendSetPulseWidth(5, 0x02)) << false;
        QTest::newRow("counter value") << int(CounterValue) << 1 << false << dump(*SendSetCounterValue(1, "20000000")) << true;
        QTest::newRow("counter mode") << int(CounterMode) << 3 << false << dump(*SendSetCounterMode(5, "Independent addresses")) << false;
        QTest::newRow("link reset") << int(Reset) << 2 << false << dump(BuildShortFrame(mbus::SND_NKE, 2)) << false;
        QTest::newRow("address broadcast") << int(Address) << 1 << true << dump(SendSetAddress(0xFE, 9)) << false;
    }
    void oneMeter()
    {
        QFETCH(int, command);
        QFETCH(int, row);
        QFETCH(bool, broadcast);
        QFETCH(QString, telegram);
        QFETCH(bool, reRead);
        Fixture f;
        f.setRows(Rows, {row}, row);
        f.singleRead.SetBroadcast(broadcast);
        QSignalSpy released(&f.channel, &Channel::released);
        f.run(command);
        QTRY_VERIFY_WITH_TIMEOUT(f.idle(), 5000);
        const QStringList sent = f.wireUpToNow();
        QVERIFY(!sent.isEmpty());
        QCOMPARE(sent.first(), telegram);
        const QString request = dump(f.requests.ReadRequestFrame(broadcast ? 0xFE : Rows[row - 1][1].toInt()));
        QCOMPARE(sent.contains(request), reRead);
        QVERIFY(!f.singleRead.pendingReRead());
    }

    // A re-read command that nobody acknowledges leaves no read pending for the next run.
    void unansweredCommandLeavesNoReRead()
    {
        Fixture f;
        f.setRows({{"12345678", "9", "", "WTR", "", "", "Water"}}, {1}, 1);
        f.run(Medium);
        QVERIFY(f.singleRead.pendingReRead());
        QTRY_VERIFY_WITH_TIMEOUT(f.idle(), 5000);
        QCOMPARE(f.log.lines().count("No response from address 9"), 1);
        QVERIFY(!f.singleRead.pendingReRead());
    }

    // What the meter does with it, seen in the table's re-read row or in the meter.
    void reReadShowsTheChange()
    {
        Fixture f;
        f.setRows(Rows, {1}, 1);
        f.run(Medium);
        QTRY_VERIFY_WITH_TIMEOUT(f.idle(), 5000);
        QCOMPARE(f.table.Cell(1, 6), QStringLiteral("Cold water"));
        f.run(Id);
        QTRY_VERIFY_WITH_TIMEOUT(f.idle(), 5000);
        QCOMPARE(f.table.Cell(1, 0), QStringLiteral("21436587"));
        f.run(CounterValue);
        QTRY_VERIFY_WITH_TIMEOUT(f.idle(), 5000);
        QCOMPARE(f.meter("21436587")->telegrams[0].records[0].value.base, 20000000.0);
        f.run(Baud);
        QTRY_VERIFY_WITH_TIMEOUT(f.idle(), 5000);
        QCOMPARE(f.meter("21436587")->baudRate, 2400);
    }

    // Counter mode: the meter's answer is shown raw, in hexadecimal, by the free command's timer.
    void counterModeAnswerShownInHex()
    {
        Fixture f;
        f.customCommand.setHexMode(false);
        f.setRows(Rows, {3}, 3);
        f.run(CounterMode);
        QVERIFY(f.customCommand.hexMode());
        QVERIFY(f.customCommand.answerPending());
        QTRY_VERIFY_WITH_TIMEOUT(f.idle(), 5000);
        QCOMPARE(f.meter("87654321")->counterMode, QByteArray::fromHex("C301"));
    }

    // Flagged rows: each gets the telegram the command gives one meter (set unit: the
    // row's own medium; set medium: the row's own identification); unflagged rows nothing.
    void flaggedRows_data()
    {
        QTest::addColumn<int>("command");
        QTest::addColumn<QStringList>("telegrams");
        QTest::newRow("unit") << int(Unit) << QStringList{dump(SendSetUnit(1, 0x07, 0x14)), dump(SendSetUnit(5, 0x16, 0x14))};
        QTest::newRow("medium") << int(Medium)
                                << QStringList{dump(SendSetMedium(1, 0x16, "12345678").frame), dump(SendSetMedium(5, 0x16, "87654321").frame)};
        QTest::newRow("baud") << int(Baud) << QStringList{dump(SendSetBaud(1, 0xBB)), dump(SendSetBaud(5, 0xBB))};
        QTest::newRow("pulse") << int(Pulse) << QStringList{dump(SendSetPulseWidth(1, 2)), dump(SendSetPulseWidth(5, 2))};
    }
    void flaggedRows()
    {
        QFETCH(int, command);
        QFETCH(QStringList, telegrams);
        Fixture f;
        f.setRows(Rows, {1, 3}, 1);
        f.run(command);
        QVERIFY(f.selectedRows.running());
        QCOMPARE(int(f.selectedRows.job()), command == Baud ? 1 : command == Pulse ? 2 : 3);
        QTRY_VERIFY_WITH_TIMEOUT(f.idle(), 5000);
        QCOMPARE(f.wireUpToNow(), telegrams);
    }

    // Every flagged row ends with one line and the batch with a summary: meters that
    // acknowledge (one telegram each), one that is absent (Retries + 1 telegrams, then given
    // up) and one whose answers are damaged.
    void batchReportsEachRow_data()
    {
        QTest::addColumn<int>("command");
        QTest::addColumn<int>("retries");
        QTest::addColumn<QStringList>("lines"); // the batch's lines, in order
        QTest::addColumn<int>("toAbsent");      // telegrams the absent meter got
        QTest::newRow("pulse width") << int(Pulse) << 0
                                     << QStringList{"Pulse width: meter 1 acknowledged", "Pulse width: meter 2 acknowledged",
                                                    "Pulse width: no answer from meter 9",
                                                    "Pulse width: 2 of 3 meters acknowledged; no answer from 9"}
                                     << 1;
        QTest::newRow("baud, retries 1") << int(Baud) << 1
                                         << QStringList{"Baud rate: meter 1 acknowledged", "Baud rate: meter 2 acknowledged",
                                                        "Baud rate: no answer from meter 9 after 2 attempts",
                                                        "Baud rate: 2 of 3 meters acknowledged; no answer from 9"}
                                         << 2;
        QTest::newRow("medium") << int(Medium) << 0
                                << QStringList{"Medium: meter 1 acknowledged", "Medium: meter 2 acknowledged",
                                               "Medium: no answer from meter 9",
                                               "Medium: 2 of 3 meters acknowledged; no answer from 9"}
                                << 1;
    }
    void batchReportsEachRow()
    {
        QFETCH(int, command);
        QFETCH(int, retries);
        QFETCH(QStringList, lines);
        QFETCH(int, toAbsent);
        Fixture f;
        DialogSettings v = f.settings.values;
        v.retries = retries;
        f.settings.setValues(v);
        f.setRows({{"12345678", "1", "", "WTR", "", "", "Water"}, {"22345678", "2", "", "WTR", "", "", "Water"},
                   {"99999999", "9", "", "WTR", "", "", "Water"}},
                  {1, 2, 3}, 1);
        f.run(command);
        QVERIFY(f.selectedRows.running());
        QTRY_VERIFY_WITH_TIMEOUT(f.idle(), 5000);
        const QString job = lines.first().section(':', 0, 0);
        QCOMPARE(f.log.lines().filter(QRegularExpression('^' + job + ": ")), lines);
        const QStringList sent = f.wireUpToNow();
        int absent = 0;
        for (const QString &frame : sent)
            absent += frame.startsWith("68") && frame.mid(15, 2) == "09";
        QCOMPARE(absent, toAbsent);
        QCOMPARE(sent.size(), 2 + toAbsent); // one telegram to each meter that acknowledged
    }

    void batchReportsDamagedAnswers()
    {
        Fixture f;
        f.bus->meters().first()->damages = true; // the meter at address 1
        f.setRows(Rows, {1, 2}, 1);
        f.run(Pulse);
        QTRY_VERIFY_WITH_TIMEOUT(f.idle(), 5000);
        QCOMPARE(f.log.lines().filter(QRegularExpression("^Pulse width: ")),
                 (QStringList{"Pulse width: damaged answer from meter 1 (length)", "Pulse width: meter 2 acknowledged",
                              "Pulse width: 1 of 2 meters acknowledged; damaged answer from 1"}));
    }

    // A second starter while a batch runs is refused with a line; the batch in hand goes on
    // with its own job and telegram to its last row.
    void secondStartRefused_data()
    {
        QTest::addColumn<int>("second");
        QTest::addColumn<QString>("line");
        QTest::newRow("baud") << int(Baud) << "Single read not started: the run on the selected rows (Pulse width, at row 1) is using the bus";
        QTest::newRow("unit") << int(Unit) << "Single read not started: the run on the selected rows (Pulse width, at row 1) is using the bus";
        QTest::newRow("read") << -1 << "Single read not started: the run on the selected rows (Pulse width, at row 1) is using the bus";
    }
    void secondStartRefused()
    {
        QFETCH(int, second);
        QFETCH(QString, line);
        Fixture f;
        f.setRows(Rows, {1, 3}, 1);
        f.run(Pulse);
        QVERIFY(f.selectedRows.running());
        if (second < 0)
            f.singleRead.ReadSelected();
        else
            f.run(second);
        QCOMPARE(f.log.lines().count(line), 1);
        QCOMPARE(f.selectedRows.job(), BatchJob::SetPulse);
        QTRY_VERIFY_WITH_TIMEOUT(f.idle(), 5000);
        QCOMPARE(f.log.lines().count("Pulse width: 2 of 2 meters acknowledged"), 1);
        QCOMPARE(f.wireUpToNow(), (QStringList{dump(SendSetPulseWidth(1, 2)), dump(SendSetPulseWidth(5, 2))}));
    }

    // Set address by identification number: selection, the address, the read that puts the
    // new address in the meter's row, the deselection.
    void setAddressById()
    {
        Fixture f;
        f.setRows(Rows, {2}, 2);
        f.commands.inputs.newAddress = 42;
        f.run(Address);
        QTRY_VERIFY_WITH_TIMEOUT(f.idle(), 5000);
        QCOMPARE(f.meter("22345678")->address, 42);
        QCOMPARE(f.table.Cell(2, 1), QStringLiteral("42"));
        const QStringList sent = f.wireUpToNow();
        QCOMPARE(sent.mid(0, 2), (QStringList{dump(*SelectionFromText("22345678")), dump(SendSetAddress(0xFD, 42))}));
        QCOMPARE(sent.last(), dump(BuildShortFrame(mbus::SND_NKE, 0xFD)));
    }

    // Automatic addressing: rows without an ID or without a number are passed over.
    void autoAddressing()
    {
        Fixture f;
        f.autoAddressing.Timer_auto_address().setInterval(20);
        f.setRows({{"12345678", "11"}, {"", "12"}, {"87654321", "x"}, {"22345678", "13"}}, {}, 1);
        f.singleRead.SetBroadcast(true);
        QSignalSpy started(&f.autoAddressing, &BusRun::started);
        QSignalSpy finished(&f.autoAddressing, &BusRun::finished);
        f.autoAddressing.Toggle();
        QVERIFY(f.autoAddressing.running());
        QVERIFY(!f.singleRead.broadcast());
        QCOMPARE(f.log.lines().count("Setting primary address 11 to meter 12345678"), 1);
        QTRY_VERIFY_WITH_TIMEOUT(!f.autoAddressing.running(), 10000);
        QCOMPARE(f.log.lines().count("Auto addressing has finished!"), 1);
        // one line per row, then the summary
        const QStringList rowLines = f.log.lines().filter(QRegularExpression("^Auto address: "));
        QCOMPARE(rowLines,
                 (QStringList{"Auto address: meter 12345678 acknowledged (address 11)",
                              "Auto address: nothing sent to row 2 (the row has no ID)",
                              "Auto address: nothing sent to meter 87654321 (the row has no address)",
                              "Auto address: meter 22345678 acknowledged (address 13)",
                              "Auto address: 2 of 4 meters acknowledged; nothing sent to row 2, 87654321"}));
        QCOMPARE(f.meter("12345678")->address, 11);
        QCOMPARE(f.meter("87654321")->address, 5);
        QCOMPARE(f.meter("22345678")->address, 13);
        QVERIFY(!f.find.AutoAddressing);
        QCOMPARE(started.count(), 1);
        QCOMPARE(finished.count(), 1);
    }

    // A meter that acknowledges its new address and keeps the old one: the read after the
    // change shows it, and the row and the summary say the change was not taken.
    void autoAddressingSeesAKeptAddress()
    {
        Fixture f;
        f.autoAddressing.Timer_auto_address().setInterval(20);
        f.meter("22345678")->keepsAddress = true;
        f.setRows({{"12345678", "11"}, {"22345678", "13"}}, {}, 1);
        f.autoAddressing.Toggle();
        QTRY_VERIFY_WITH_TIMEOUT(!f.autoAddressing.running(), 10000);
        QCOMPARE(f.log.lines().filter(QRegularExpression("^Auto address: ")),
                 (QStringList{"Auto address: meter 12345678 acknowledged (address 11)",
                              "Auto address: meter 22345678 did not take the change (it answers at address 2, not 13)",
                              "Auto address: 1 of 2 meters acknowledged; change not taken by 22345678"}));
        QCOMPARE(f.meter("22345678")->address, 2);
    }

    void autoAddressingStops()
    {
        Fixture f;
        f.setRows({{"12345678", "11"}, {"22345678", "13"}}, {}, 1);
        f.autoAddressing.Toggle();
        QTRY_VERIFY_WITH_TIMEOUT(f.autoAddressing.Timer_auto_address().isActive(), 5000);
        f.autoAddressing.Toggle(); // "Stop addr"
        QVERIFY(!f.autoAddressing.running());
        QVERIFY(!f.find.running());
        QCOMPARE(f.meter("12345678")->address, 11);
        QCOMPARE(f.meter("22345678")->address, 2);
    }

    // An Operator account (no device permission): every command that changes a meter, one
    // meter or flagged rows, and automatic addressing refuse with one line, send nothing and
    // leave the meters as they were, whatever a window shows or hides.
    void operatorChangesNothing_data()
    {
        QTest::addColumn<int>("command"); // -1: automatic addressing
        QTest::addColumn<QList<int>>("flagged");
        const QList<int> one{1}, two{1, 2};
        const char *names[] = {"address", "ID", "baud", "medium", "unit", "pulse width", "counter value",
                               "counter mode", "link reset"};
        for (int c = Address; c <= Reset; ++c)
            QTest::newRow(names[c]) << c << one;
        QTest::newRow("baud on flagged rows") << int(Baud) << two;
        QTest::newRow("automatic addressing") << -1 << QList<int>{};
    }
    void operatorChangesNothing()
    {
        QFETCH(int, command);
        QFETCH(QList<int>, flagged);
        Fixture f;
        f.rights.set(OperatorRights());
        f.setRows(Rows, flagged, 1);
        if (command < 0)
            f.autoAddressing.Toggle();
        else
            f.run(command);
        QCOMPARE(f.log.lines(), QStringList{UserRights::DeviceRefusal});
        QVERIFY(!f.autoAddressing.running() && !f.selectedRows.running());
        QVERIFY(f.idle());
        QCOMPARE(f.wireUpToNow(), QStringList());
        QCOMPARE(f.meter("12345678")->address, 1);
        QCOMPARE(f.meter("12345678")->secondary.id, 0x12345678u);
    }

    void nothingToAutoAddress()
    {
        Fixture f;
        f.setRows({{"12345678", "11"}}, {}, 1);
        f.autoAddressing.Toggle();
        QVERIFY(!f.autoAddressing.running());
        QCOMPARE(f.log.lastLine(), QStringLiteral("Nothing to auto address..."));
    }
};

QTEST_GUILESS_MAIN(TstConfigCommands)
#include "tst_configcommands.moc"
