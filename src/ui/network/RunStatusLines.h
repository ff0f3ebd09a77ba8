#pragma once
#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QString>
#include <functional>

namespace ravset {

class BusArbiter;
class BusRun;
class MeterTable;
class ResponseDecoder;
class TForm11;
struct DecodedTelegram;

// One line in the status bar's middle panel after every run on the bus, saying what the run
// did: meters found, read or changed, those that gave no valid answer, and the time taken
// ("Read all ended: 14 of 16 meters read, 2 without a valid answer, in 9.3 s"). It follows
// every run the arbiter knows (the scan keeps its own summary) and counts the valid answers
// the decoder hands on while a run runs. A change counts as made only when an answer after
// it shows it; a command whose meter is not read again says so.
class RunStatusLines : public QObject {
    Q_OBJECT
public:
    // What the last answer of a run must show for the line to call it done.
    enum class Confirm {
        Answer,       // a read: any valid answer
        ReadAgain,    // a change the meter is read again after: an answer after it
        NotReadAgain, // a change whose meter is not read again: never confirmed
        Address,      // the meter answers at `expected` (set primary address by its ID)
        Id,           // the meter answers with the ID `expected`
    };

    RunStatusLines(TForm11 &window, BusArbiter &arbiter, ResponseDecoder &decoder, MeterTable &table);

    // Carries out `command` (a button's), naming the run it starts as its line names it ("Set
    // medium") with what confirms it. A command that starts no run leaves nothing behind.
    void carryOut(const QString &what, Confirm confirm, const QString &expected, const std::function<void()> &command);
    // The user stopped this run (the line says "stopped").
    void stopRequested(BusRun &run);

    // The last line written (also in the status bar).
    QString lastLine() const { return m_lastLine; }

private:
    struct Intent {
        QString what;
        Confirm confirm = Confirm::Answer;
        QString expected;
    };
    struct Tally {
        QElapsedTimer clock;
        Intent intent;
        bool hasIntent = false;
        int rows = 0;             // what the run was to work on: rows, selected rows, meters
        QString target;           // the selected meter's ID at the start (a find)
        QString where;            // where a single read goes: "address 5", "the broadcast address"
        QHash<QString, QString> answeredAt; // every meter that answered, and at which address
        int job = 0;              // the selected-rows run's job
        int answers = 0;
        QString lastId;
        QString lastAddress;
        bool stopped = false;
        QString kind;             // the run the line is about (the first of a chain)
        QString rowsSummary;      // a batch's own summary of its rows ("Pulse width: 2 of 3 meters...")
    };

    void started(BusRun &run);
    void finished(BusRun &run);
    void decoded(const DecodedTelegram &telegram);
    QString lineFor(const QString &kind, const Tally &tally) const;
    QString singleLine(const Tally &tally, const QString &where) const;
    int answeredAtTableAddress(const Tally &tally) const;
    void flushHandover();
    void show(const QString &line);

    TForm11 &m_window;
    BusArbiter &m_arbiter;
    MeterTable &m_table;
    QHash<const BusRun *, Tally> m_running;
    Intent m_next;
    bool m_hasNext = false;
    // A run that ended and may hand over to one it starts at once (a find ends in the single
    // read that takes the deselection's answer): the one line comes when the chain is over.
    Tally m_handedOver;
    bool m_hasHandedOver = false;
    QString m_lastLine;
};

} // namespace ravset
