#pragma once
#include <QFont>
#include <QTimer>

#include "ui/shell/Panel.h"

class QAction;
class QListView;
class QPainter;
class QPrinter;
class QPushButton;

namespace ravset {

// The activity log `Memo_current` with its buttons "Clear log", "Save log" and "Print log".
class LogPanel : public Panel {
    Q_OBJECT
public:
    explicit LogPanel(ShellContext &context, QWidget *parent = nullptr);

    void applyTexts(bool english) override;

    // "Clear log", "Save log", "Print log".
    void ClearLog();
    void SaveLog();
    void PrintLog();
    // Puts the selected log lines, in log order, on the clipboard.
    void CopySelectedLines();
    // Prints every log line on `printer`, in the page layout of the printed log.
    static void PrintLines(QPrinter &printer, const QStringList &lines);
    // The font the log is printed in.
    static QFont PrintFont();

    QListView *Memo_current = nullptr;
    QAction *Copy_log = nullptr;
    QPushButton *BitBtn5 = nullptr; // "Clear log"
    QPushButton *BitBtn6 = nullptr; // "Save log"
    QPushButton *BitBtn7 = nullptr; // "Print log"

private:
    QTimer m_followTimer;
};

} // namespace ravset
