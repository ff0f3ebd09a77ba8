#pragma once
#include <QDialog>

class QPlainTextEdit;
class QPushButton;

namespace ravset {

class ShellContext;
class FullReport;

// The detailed report window "Detailed m-bus report": the report text of full reads, with
// Clear, Save (text file) and Export CSV (the hidden report table). It stays on top of the
// main window, has no close button of its own in the title bar and keeps its contents when
// closed. English only.
class TFormFullMbus : public QDialog {
    Q_OBJECT
public:
    TFormFullMbus(ShellContext &context, FullReport &report, QWidget *parent = nullptr);

    // Shows the window centred on its parent (at the end of each full read).
    void ShowReport();

    void Clear();
    void Save();
    void ExportCsv();

    QPlainTextEdit *Memo_fullMbus = nullptr;
    QPushButton *BitBtn1 = nullptr; // Clear
    QPushButton *BitBtn2 = nullptr; // Save
    QPushButton *BitBtn4 = nullptr; // Export CSV
    QPushButton *BitBtn3 = nullptr; // Close

private:
    // The save dialog with `filter`; a name typed without an extension gets `extension`.
    QString chosenFile(const QString &preset, const QString &filter, const QString &extension);
    void reloadText();

    ShellContext &m_context;
    FullReport &m_report;
};

} // namespace ravset
