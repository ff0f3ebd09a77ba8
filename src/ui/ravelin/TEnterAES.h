#pragma once
#include <QDialog>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace ravset {

class ActivityLog;
class MeterTable;

// The key entry window: a 32-symbol key for the meter table's current row, or for every
// row with an ID. The key goes into the table only (nothing is sent), upper-cased; a key of
// another length is refused and the window stays open. The text stays in memory between
// showings and is never written to a file.
class TEnterAES : public QDialog {
    Q_OBJECT
public:
    TEnterAES(ActivityLog &log, MeterTable &table, QWidget *parent = nullptr);

    QLabel *Label_meter = nullptr;
    QLabel *Label_note = nullptr;
    QLineEdit *Edit_enterKey = nullptr;
    QCheckBox *Check_allMeters = nullptr;
    QLabel *Label_allMeters = nullptr;
    QPushButton *Butt_done = nullptr;
    QPushButton *Butt_cancel = nullptr;

    // "Done": true when the key was stored and the window closed.
    bool Done();

private:
    ActivityLog &m_log;
    MeterTable &m_table;
};

} // namespace ravset
