// The main window offscreen against ravset-sim: a run the bus arbiter refuses leaves the
// table as it was and asks nothing, and an answer that comes after its run was stopped is
// never taken by the next command.
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "support/ProgramE2e.h"

using namespace ravset;
using testing::SimLink;

Q_DECLARE_METATYPE(testing::SimLink)

class TstBusTurnsE2e : public QObject, testing::ProgramE2e {
    Q_OBJECT

    bool connectTo(QStringList extra = {}, SimLink link = SimLink::LanAdapter)
    {
        sim = std::make_unique<testing::SimProcess>();
        ctx->settings.values.ethTimeout = 20;
        extra << QStringLiteral("--frozen");
        return testing::ConnectProgramToSim(*ctx, *sim, link, dir->filePath(QStringLiteral("ttySIM")), extra);
    }
    int rowsWithId(const QString &id) const
    {
        int n = 0;
        for (int r = 1; r < table().gridRowCount(); ++r)
            n += table().Cell(r, MeterTable::ColId) == id;
        return n;
    }
    bool idle() const { return !ctx->arbiter.anyRunning() && !ctx->customCommand.answerPending(); }

private slots:
    void init() { QVERIFY(startProgram()); }
    void cleanup() { stopProgram(); }

    // A scan or full search pressed while a command waits for its answer: refused in one
    // line before the table question, so the rows stay.
    void refusedRunKeepsTheTable_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("refusal");
        QTest::newRow("scan") << "Butt_find_primary" << "Scan not started: the custom command is using the bus";
        QTest::newRow("full search") << "Butt_find_all"
                                     << "Secondary search not started: the custom command is using the bus";
    }
    void refusedRunKeepsTheTable()
    {
        QFETCH(QString, button);
        QFETCH(QString, refusal);
        QVERIFY(connectTo());
        ctx->settings.setResponseTimeoutMs(1500);
        table().SetDataRows({{"21400001", "1", "", "HTM", "", "", "Heat"}, {"21400002", "2", "", "HTM", "", "", "Heat"}},
                            false);
        // A text command the wired meters never answer: its wait lasts the whole timeout.
        ctx->customCommand.setHexMode(false);
        ctx->customCommand.Send(QStringLiteral("get serv"));
        QVERIFY(ctx->customCommand.running());
        prompts->answers.enqueue(QMessageBox::Yes); // were the question asked, it would clear the table
        auto *pressed = window->findChild<QPushButton *>(button);
        QVERIFY(pressed && pressed->isEnabled());
        QTest::mouseClick(pressed, Qt::LeftButton);
        QVERIFY(prompts->asked.isEmpty());
        QCOMPARE(ctx->log.lines().count(refusal), 1);
        QCOMPARE(rowsWithId("21400001"), 1);
        QCOMPARE(rowsWithId("21400002"), 1);
        QTRY_VERIFY_WITH_TIMEOUT(idle(), 5000);
        QVERIFY(!ctx->scan.running() && !ctx->secondarySearch.running());
    }

    // The scan stopped right after it asked meter 5, whose answer comes late: the find that
    // follows hears only its own meter, and meter 5 is never placed. On every link that
    // outlives the run (the LAN adapter's connection ends with it, and its late bytes with it).
    void stoppedScansLateAnswerIsDropped_data()
    {
        QTest::addColumn<SimLink>("link");
        QTest::newRow("serial line") << SimLink::Pty;
        QTest::newRow("Tolvar-2 server") << SimLink::TolvarServer;
        QTest::newRow("LAN adapter") << SimLink::LanAdapter;
    }
    void stoppedScansLateAnswerIsDropped()
    {
        QFETCH(SimLink, link);
        QVERIFY(connectTo({QStringLiteral("--reply-delay"), QStringLiteral("400")}, link));
        ctx->settings.setResponseTimeoutMs(1000);
        search().UD_address_min->setValue(4);
        search().UD_address_max->setValue(5);
        prompts->answers.enqueue(QMessageBox::Yes); // clear the table
        QTest::mouseClick(search().Butt_find_primary, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(ctx->log.lines().contains(QStringLiteral("Reading device 5")), 5000);
        QTest::mouseClick(search().Butt_find_primary, Qt::LeftButton); // "Stop"
        QVERIFY(!ctx->scan.running());
        search().Edit_id->setText(QStringLiteral("21400001"));
        QVERIFY(search().Butt_find_id->isEnabled());
        QTest::mouseClick(search().Butt_find_id, Qt::LeftButton);
        QVERIFY(ctx->secondaryFind.running());
        QTRY_VERIFY_WITH_TIMEOUT(idle(), 10000);
        QCOMPARE(rowsWithId("31500004"), 1);
        QCOMPARE(rowsWithId("21400001"), 1);
        QCOMPARE(rowsWithId("31500005"), 0);
        QCOMPARE(ctx->log.lines().count(QStringLiteral("0xE5 (Acknowledge)")), 1);
    }
};

QTEST_MAIN(TstBusTurnsE2e)
#include "tst_busturns_e2e.moc"
