#pragma once
// What became of each row of a run over the meter table, and the run's summary: one line
// per row as it ends, one line at the end. Every run that works through rows (the batches of
// the selected rows, automatic addressing, the Ravelin's table runs) words them here.
#include <QList>
#include <QString>

namespace ravset {

enum class RowResult {
    Done,     // acknowledged (a change), a valid answer (a read)
    NoAnswer, // silent through every attempt
    Damaged,  // the last answer was no usable frame
    Refused,  // the device answered, but not with its acknowledgement
    NotSent,  // nothing went out for the row (the detail says why)
    NotTaken, // acknowledged, but the read after the change shows it was not made
};

class RowTally {
public:
    // `job` starts every line ("Pulse width"); `done` is what a good row did ("acknowledged",
    // "read"); `noun` names one row's device in the lines ("meter", "ID"; plural with "s").
    explicit RowTally(QString job = {}, QString done = QStringLiteral("acknowledged"),
                      QString noun = QStringLiteral("meter"));

    // Starts afresh for `rows` rows (those that never end are "not reached" in the summary).
    void Begin(int rows);
    // Notes how the row of `who` (its address or ID, or "row 4" for a row without them)
    // ended and gives the row's line;
    // `attempts` the telegrams it cost, `detail` the damage, the answer or why nothing went out.
    QString Add(const QString &who, RowResult result, int attempts = 1, const QString &detail = {});
    // "Pulse width: 2 of 3 meters acknowledged; no answer from 9"
    QString Summary() const;

    int rows() const { return m_rows; }
    int ended() const { return int(m_ended.size()); }
    int count(RowResult result) const;

private:
    struct Ended {
        QString who;
        RowResult result;
        QString detail;
    };
    QString m_job;
    QString m_done;
    QString m_noun;
    int m_rows = 0;
    QList<Ended> m_ended;
};

} // namespace ravset
