#pragma once
#include <QFont>

#include "ui/shell/Panel.h"

class QAction;
class QListView;
class QPaintDevice;
class QPainter;
class QPrinter;
class QPushButton;

namespace ravset {

// The activity log `Memo_current` with its buttons "Clear log", "Save log" and "Print log".
class LogPanel : public Panel {
    Q_OBJECT
public:
    explicit LogPanel(ShellContext &context, QWidget *parent = nullptr);

    void retranslate() override;
    // The settings file's bound of the activity log (Misc/LogLines).
    void loadWindowSettings(const WindowSettings &values) override;

    // "Clear log", "Save log", "Print log".
    void ClearLog();
    void SaveLog();
    void PrintLog();
    // Puts the selected log lines, in log order, on the clipboard.
    void CopySelectedLines();
    // Prints every log line on `printer`, in the page layout of the printed log; a line
    // wider than the page goes on as many rows as it needs.
    static void PrintLines(QPrinter &printer, const QStringList &lines);
    // `line` cut into rows no wider than `width` pixels of `device` in `font`: at spaces
    // where it can, anywhere where a word alone is too wide. The rows put together give
    // the line back.
    static QStringList WrapForPrint(const QString &line, const QFont &font, QPaintDevice *device, int width);
    // The font the log is printed in.
    static QFont PrintFont();

    QListView *Memo_current = nullptr;
    QAction *Copy_log = nullptr;
    QPushButton *BitBtn5 = nullptr; // "Clear log"
    QPushButton *BitBtn6 = nullptr; // "Save log"
    QPushButton *BitBtn7 = nullptr; // "Print log"

private:
    class LineDelegate;
    LineDelegate *m_delegate = nullptr;
    // Whether the view shows the end of the log and keeps showing it as lines arrive and the
    // window changes size; the user scrolling away ends it, scrolling to the end resumes it.
    bool m_following = true;
};

} // namespace ravset
