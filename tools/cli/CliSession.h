#pragma once
#include <QList>
#include <QObject>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

#include "CliEngines.h"
#include "CliOptions.h"
#include "CliOutput.h"

namespace ravset::cli {

// Exit status of the tool.
enum ExitStatus { Success = 0, NothingFound = 1, UsageError = 2, ChannelError = 3, NotAllowed = 4 };

// One run of the tool: applies the settings and the channel options to the engines, opens
// the channel, runs the command on the engines' own runs and prints what they found.
// `finished` carries the exit status; every failure has printed one line on standard error.
class CliSession : public QObject {
    Q_OBJECT
public:
    CliSession(CliEngines &engines, const CliOptions &options, QObject *parent = nullptr);

    // Starts the command; the result comes with `finished` (queued, never from inside start).
    void start();

    // The bus commands' starts, named by the command table (`CliCommand::start`): each runs
    // on the opened channel and ends with finish or fail.
    void runScan();
    void runSearch();
    void runRead();
    void runSetAddress();
    void runSetId();
    void runSetBaud();
    // The archive's commands: no channel, only the archive.
    void runHistory();
    void runArchiveExport();

Q_SIGNALS:
    void finished(int status);

private:
    bool applySettings();
    // The archive the answers go to (unless --no-archive): --archive FILE, or the settings'.
    void openArchive();
    // A reader of the archive the command names; null after the failure line.
    std::unique_ptr<archive::ArchiveDatabase> openArchiveReader();
    QString archivePlace() const;
    // The read-outs of `meterId` (every meter's when empty) within --from and --to, and the
    // archive's place; nothing after the failure line.
    std::optional<QList<archive::ArchivedReading>> readArchive(const QString &meterId, QString *place);
    void applyChannelOptions();
    QString channelPlace() const;
    // Why the channel failed, from its typed error.
    QString channelFailure() const;
    // Ends with status 3: the channel named, with its reason.
    void failToOpen();
    void openAndRun();
    void runCommand();
    // Reads one meter (by address or by ID) and calls `then` once the bus is idle again;
    // false (after the failure line) when the read could not start.
    bool readMeter(const MeterTarget &target, bool full, std::function<void()> then);
    // The found meter of the last readMeter, or null when it did not answer.
    const MeterResult *lastRead() const;
    // Calls `then` once none of the meter runs is running any more.
    void whenIdle(std::function<void()> then);
    void onRunFinished();
    // Every outcome of the runs' request cycles: a lost link is kept for the end, a damaged
    // answer is one line on standard error, naming what the request asked.
    void onOutcome(const RequestOutcome &outcome, bool damageCounts);
    // The scan's end, judged once its last outcome reached the session.
    void scanDone(int answered);
    // Ends with status 3 when the link was lost (after printing what was read before);
    // false when it was not.
    bool failIfLinkLost();
    // After set-address: the new address, then the old one, is read before the change is
    // said to have failed (its acknowledgement may be what was lost).
    void confirmNewAddress(const QString &id, const QString &oldAddress, int newAddress);
    bool busy() const;
    QString targetText(const MeterTarget &target) const;
    void printResults();
    void showProgress();
    void fail(int status, const QString &message);
    void finish(int status);

    CliEngines &m_engines;
    CliOptions m_options;
    QList<MeterResult> m_results;
    QStringList m_logLines;
    bool m_followUps = false;
    bool m_done = false;
    bool m_progressShown = false;
    bool m_stderrTerminal = false;
    MeterTarget m_target;
    qsizetype m_resultsBeforeRead = 0;
    std::function<void()> m_whenIdle;
    std::optional<LinkError> m_linkLost; // the link's reason, once it went away
    int m_damaged = 0;                   // damaged answers, counted at the end
    QString m_incomplete;                // the last read-out that ended early
    QStringList m_sharedIds;             // IDs two or more meters answer as
    archive::ArchiveSettings m_archiveSettings; // the settings file's [Archive]
};

} // namespace ravset::cli
