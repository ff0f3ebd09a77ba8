#include "ui/network/RunStatusLines.h"

#include <QTimer>

#include "engine/bus/BusArbiter.h"
#include "engine/bus/BusRun.h"
#include "engine/network/MeterTable.h"
#include "engine/network/ResponseDecoder.h"
#include "engine/network/ScanRun.h"
#include "engine/network/SecondaryFind.h"
#include "engine/network/SecondarySearch.h"
#include "engine/network/SelectedRowsRun.h"
#include "engine/network/SingleReadRun.h"
#include "engine/network/ReadAllRun.h"
#include "ui/shell/TForm11.h"

namespace ravset {

namespace {
// The kind of the automatic addressing run, whose single finds make no lines of their own.
const QString AutoAddressingKind = QStringLiteral("auto addressing");

QString seconds(const QElapsedTimer &clock)
{
    return QString::number(double(clock.elapsed()) / 1000.0, 'f', 1) + QStringLiteral(" s");
}

QString meters(int n)
{
    return n == 1 ? QStringLiteral("1 meter") : QStringLiteral("%1 meters").arg(n);
}

// "14 of 16 meters read, 2 without a valid answer, in 9.3 s"
QString ofRows(int answered, int rows, const QString &done, const QElapsedTimer &clock)
{
    QString text = QStringLiteral("%1 of %2 %3").arg(answered).arg(meters(rows), done);
    if (rows > answered)
        text += QStringLiteral(", %1 without a valid answer").arg(rows - answered);
    return text + QStringLiteral(", in ") + seconds(clock);
}

QString jobName(BatchJob job)
{
    switch (job) {
    case BatchJob::SetBaud: return QStringLiteral("Set baud rate");
    case BatchJob::SetPulse: return QStringLiteral("Set pulse width");
    case BatchJob::SetUnit: return QStringLiteral("Set unit");
    case BatchJob::RavelinActivation: return QStringLiteral("Ravelin activation");
    case BatchJob::Read:
    case BatchJob::None: break;
    }
    return QStringLiteral("Read of the selected rows");
}
} // namespace

RunStatusLines::RunStatusLines(TForm11 &window, BusArbiter &arbiter, ResponseDecoder &decoder, MeterTable &table)
    : QObject(&window), m_window(window), m_arbiter(arbiter), m_table(table)
{
    for (BusRun *run : arbiter.runs()) {
        if (run->kind() == ScanRun::Kind)
            continue; // the scan writes its own summary
        connect(run, &BusRun::started, this, [this, run] { started(*run); });
        connect(run, &BusRun::finished, this, [this, run] { finished(*run); });
    }
    connect(&decoder, &ResponseDecoder::telegramDecoded, this, &RunStatusLines::decoded);
}

void RunStatusLines::carryOut(const QString &what, Confirm confirm, const QString &expected,
                              const std::function<void()> &command)
{
    m_next = {what, confirm, expected};
    m_hasNext = true;
    command(); // the run starts in here, after the channel has opened (which may run events)
    m_hasNext = false;
}

void RunStatusLines::stopRequested(BusRun &run)
{
    if (m_running.contains(&run))
        m_running[&run].stopped = true;
}

void RunStatusLines::started(BusRun &run)
{
    // The finds and reads of automatic addressing are its steps: its own line comes at its end.
    if (run.kind() != AutoAddressingKind && m_arbiter.isRunning(AutoAddressingKind))
        return;
    // The run a finished one starts at once carries its tally on.
    if (m_hasHandedOver && !m_hasNext) {
        m_hasHandedOver = false;
        m_running.insert(&run, m_handedOver);
        return;
    }
    Tally tally;
    tally.clock.start();
    tally.kind = run.kind();
    if (m_hasNext && run.kind() != AutoAddressingKind) {
        tally.intent = m_next;
        tally.hasIntent = true;
        m_hasNext = false;
    }
    tally.target = m_table.SelectedId();
    const QString address = m_table.SelectedAddress();
    tally.where = address == MeterTable::NoAddress ? QStringLiteral("no meter") : QStringLiteral("address ") + address;
    if (auto *rows = qobject_cast<SelectedRowsRun *>(&run)) {
        tally.job = int(rows->job());
        tally.rows = m_table.CountSelectedRows();
    } else if (run.kind() == ReadAllRun::Kind) {
        for (int r = 1; r < m_table.gridRowCount(); ++r)
            tally.rows += m_table.Cell(r, MeterTable::ColAddress).isEmpty() ? 0 : 1;
    } else if (run.kind() == AutoAddressingKind) {
        for (int r = 1; r < m_table.gridRowCount(); ++r)
            tally.rows += m_table.Cell(r, MeterTable::ColId).isEmpty() ? 0 : 1;
    } else if (auto *read = qobject_cast<SingleReadRun *>(&run); read && read->broadcast()) {
        tally.where = QStringLiteral("the broadcast address");
    }
    m_running.insert(&run, tally);
}

void RunStatusLines::decoded(const DecodedTelegram &telegram)
{
    if (!telegram.usable)
        return;
    for (Tally &tally : m_running) {
        ++tally.answers;
        tally.lastId = telegram.header.id;
        tally.lastAddress = telegram.header.address;
        tally.answeredAt.insert(telegram.header.id, telegram.header.address);
    }
}

void RunStatusLines::finished(BusRun &run)
{
    const auto it = m_running.constFind(&run);
    if (it == m_running.constEnd())
        return;
    flushHandover();
    m_handedOver = *it;
    if (const auto *rows = qobject_cast<const SelectedRowsRun *>(&run))
        m_handedOver.rowsSummary = rows->tally().Summary();
    m_hasHandedOver = true;
    m_running.erase(it);
    // The line waits until the events of this turn have run: a run started at once takes
    // the tally over instead.
    QTimer::singleShot(0, this, &RunStatusLines::flushHandover);
}

void RunStatusLines::flushHandover()
{
    if (!m_hasHandedOver)
        return;
    m_hasHandedOver = false;
    show(lineFor(m_handedOver.kind, m_handedOver));
}

void RunStatusLines::show(const QString &line)
{
    m_lastLine = line;
    m_window.setStatusText(1, line);
}

int RunStatusLines::answeredAtTableAddress(const Tally &tally) const
{
    int n = 0;
    for (int r = 1; r < m_table.gridRowCount(); ++r) {
        const QString id = m_table.Cell(r, MeterTable::ColId);
        n += !id.isEmpty() && tally.answeredAt.value(id, QStringLiteral("-")) == m_table.Cell(r, MeterTable::ColAddress);
    }
    return n;
}

QString RunStatusLines::singleLine(const Tally &tally, const QString &where) const
{
    const QString &what = tally.intent.what;
    const QString &expected = tally.intent.expected;
    const QString time = QStringLiteral(" (") + seconds(tally.clock) + QLatin1Char(')');
    switch (tally.intent.confirm) {
    case Confirm::NotReadAgain:
        return QStringLiteral("%1: sent to %2; the meter is not read again, so the change is not confirmed").arg(what, where)
             + time;
    case Confirm::Address:
        if (!tally.answeredAt.contains(tally.target))
            return QStringLiteral("%1: no valid answer from meter %2 after the change, it may not have changed")
                       .arg(what, tally.target)
                 + time;
        if (tally.answeredAt.value(tally.target) != expected)
            return QStringLiteral("%1: meter %2 answers at address %3, not %4")
                       .arg(what, tally.target, tally.answeredAt.value(tally.target), expected)
                 + time;
        return QStringLiteral("%1: meter %2 answers at address %3 now").arg(what, tally.target, expected) + time;
    case Confirm::Id:
        if (tally.answers == 0)
            return QStringLiteral("%1: no valid answer from %2 after the change, it may not have changed").arg(what, where)
                 + time;
        if (tally.lastId != expected)
            return QStringLiteral("%1: the meter at %2 answers with ID %3, not %4").arg(what, where, tally.lastId, expected)
                 + time;
        return QStringLiteral("%1: the meter at %2 answers with ID %3 now").arg(what, where, expected) + time;
    case Confirm::ReadAgain:
        if (tally.answers == 0)
            return QStringLiteral("%1: no valid answer from %2 after the change, it may not have changed").arg(what, where)
                 + time;
        return QStringLiteral("%1: meter %2 read again after the change, at address %3").arg(what, tally.lastId, tally.lastAddress)
             + time;
    case Confirm::Answer:
        break;
    }
    if (tally.answers == 0)
        return QStringLiteral("%1: no valid answer from %2").arg(what, where) + time;
    return QStringLiteral("%1: meter %2 at address %3 answered").arg(what, tally.lastId, tally.lastAddress) + time;
}

QString RunStatusLines::lineFor(const QString &kind, const Tally &tally) const
{
    if (kind == ReadAllRun::Kind)
        return QStringLiteral("Read all ended: ") + ofRows(int(tally.answeredAt.size()), tally.rows, QStringLiteral("read"), tally.clock);
    if (kind == SelectedRowsRun::Kind) {
        const auto job = BatchJob(tally.job);
        const QString what = tally.hasIntent ? tally.intent.what : jobName(job);
        if (job == BatchJob::Read)
            return what + QStringLiteral(" ended: ")
                 + ofRows(int(tally.answeredAt.size()), tally.rows, QStringLiteral("read"), tally.clock);
        // The run's own summary: what each row acknowledged, left unanswered or was not sent.
        return tally.rowsSummary + QStringLiteral(", in ") + seconds(tally.clock);
    }
    if (kind == SecondarySearch::Kind)
        return QStringLiteral("Search by secondary address %1: %2 found in %3")
            .arg(tally.stopped ? QStringLiteral("stopped") : QStringLiteral("ended"), meters(int(tally.answeredAt.size())),
                 seconds(tally.clock));
    if (kind == AutoAddressingKind)
        return QStringLiteral("Auto addressing ended: %1 of %2 answered at the address in their row, in %3")
            .arg(answeredAtTableAddress(tally))
            .arg(meters(tally.rows), seconds(tally.clock));
    if (kind == SecondaryFind::Kind) {
        // A find names the ID it looked for; setting an address names the selected meter.
        Tally find = tally;
        if (!find.hasIntent)
            find.intent = {QStringLiteral("Find by secondary address"), Confirm::Answer, tally.target};
        return singleLine(find, QStringLiteral("meter ") + find.intent.expected);
    }
    if (kind == SingleReadRun::Kind) {
        Tally read = tally;
        if (!read.hasIntent)
            read.intent = {QStringLiteral("Answer wait"), Confirm::Answer, {}};
        return singleLine(read, tally.where);
    }
    // The receivers' runs and the custom command (a button's command named by the button):
    // what ran and how long.
    QString name = tally.hasIntent ? tally.intent.what : kind;
    if (!name.isEmpty())
        name[0] = name[0].toUpper();
    return QStringLiteral("%1 ended in %2").arg(name, seconds(tally.clock));
}

} // namespace ravset
