#include "ui/decode/TFormFullMbus.h"

#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "engine/decode/FullReport.h"
#include "engine/shell/ShellContext.h"
#include "protocol/shell/FileWrite.h"
#include "protocol/shell/TextFile.h"
#include "ui/shell/Prompter.h"

namespace ravset {

namespace {
const QString TextFilter = QStringLiteral("TXT files (*.txt)");
const QString CsvFilter = QStringLiteral("CSV files (*.csv)");
const QString ErrorTitle = QStringLiteral("Error saving file");
} // namespace

TFormFullMbus::TFormFullMbus(ShellContext &context, FullReport &report, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      m_context(context), m_report(report)
{
    setObjectName(QStringLiteral("TFormFullMbus"));
    setWindowTitle(QStringLiteral("Detailed m-bus report"));
    setModal(false);

    Memo_fullMbus = new QPlainTextEdit(this);
    Memo_fullMbus->setObjectName(QStringLiteral("Memo_fullMbus"));
    Memo_fullMbus->setReadOnly(true);
    Memo_fullMbus->setLineWrapMode(QPlainTextEdit::NoWrap);
    Memo_fullMbus->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo_fullMbus->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

    auto button = [this](const char *name, const char *caption) {
        auto *b = new QPushButton(QString::fromLatin1(caption), this);
        b->setObjectName(QLatin1String(name));
        b->setAutoDefault(false);
        return b;
    };
    BitBtn1 = button("BitBtn1", "Clear");
    BitBtn2 = button("BitBtn2", "Save");
    BitBtn4 = button("BitBtn4", "Export CSV");
    BitBtn3 = button("BitBtn3", "Close");
    auto *buttons = new QHBoxLayout;
    for (QPushButton *b : {BitBtn1, BitBtn2, BitBtn4})
        buttons->addWidget(b);
    buttons->addStretch();
    buttons->addWidget(BitBtn3);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(Memo_fullMbus);
    layout->addLayout(buttons);
    resize(760, 520);

    connect(BitBtn1, &QPushButton::clicked, this, &TFormFullMbus::Clear);
    connect(BitBtn2, &QPushButton::clicked, this, &TFormFullMbus::Save);
    connect(BitBtn4, &QPushButton::clicked, this, &TFormFullMbus::ExportCsv);
    connect(BitBtn3, &QPushButton::clicked, this, &QDialog::hide);
    connect(&report, &FullReport::linesAppended, this, [this](const QStringList &lines) {
        // An empty document cannot show a leading empty line by appending: rebuild it.
        if (Memo_fullMbus->document()->isEmpty()) {
            reloadText();
            return;
        }
        for (const QString &line : lines)
            Memo_fullMbus->appendPlainText(line);
    });
    connect(&report, &FullReport::cleared, this, &TFormFullMbus::reloadText);
    reloadText();
}

void TFormFullMbus::reloadText()
{
    Memo_fullMbus->setPlainText(m_report.lines().join(QLatin1Char('\n')));
}

void TFormFullMbus::ShowReport()
{
    if (QWidget *owner = parentWidget()) {
        const QRect frame = owner->frameGeometry();
        move(frame.center() - rect().center());
    }
    show();
    raise();
}

void TFormFullMbus::Clear()
{
    m_report.Clear();
}

QString TFormFullMbus::chosenFile(const QString &preset, const QString &filter, const QString &extension)
{
    QString name = PromptsOf(m_context).saveFileName(this, windowTitle(), preset, filter);
    if (!name.isEmpty() && QFileInfo(name).suffix().isEmpty())
        name += QLatin1Char('.') + extension; // the dialog's default extension
    return name;
}

void TFormFullMbus::Save()
{
    const QString name = chosenFile(m_context.workingFolder(), TextFilter, QStringLiteral("txt"));
    if (name.isEmpty())
        return;
    QString text;
    for (const QString &line : m_report.lines())
        text += line + QStringLiteral("\r\n");
    QString error;
    if (!WriteWholeFile(name, text.toUtf8(), &error))
        m_report.AppendLine(QStringLiteral("Exception saving to file - ") + error);
}

void TFormFullMbus::ExportCsv()
{
    // The proposed name is a CSV file: the dialog offers CSV files for it.
    const QString name = chosenFile(QDir(m_context.workingFolder()).filePath(QStringLiteral("meters_data.csv")),
                                    CsvFilter, QStringLiteral("csv"));
    if (name.isEmpty())
        return;
    const QStringList lines = m_report.CsvLines(m_context.settings.values.exportSeparator);
    if (!WriteTextLines(name, lines))
        PromptsOf(m_context).tell(this, ErrorTitle,
                                  QStringLiteral("File cannot be written, no rights!\nContact administrator."),
                                  QMessageBox::Critical);
}

} // namespace ravset
