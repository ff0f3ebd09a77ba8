#include "ui/shell/Prompter.h"

#include <QFileDialog>
#include <QPrintDialog>
#include <QPrinter>

#include "engine/shell/ShellContext.h"

namespace ravset {

static QMessageBox::StandardButton Ask(QWidget *parent, const QString &title, const QString &text,
                                       QMessageBox::Icon icon, QMessageBox::StandardButtons buttons)
{
    QMessageBox box(icon, title, text, buttons, parent);
    return QMessageBox::StandardButton(box.exec());
}

bool DialogPrompter::askYesNo(QWidget *parent, const QString &title, const QString &text, QMessageBox::Icon icon)
{
    return Ask(parent, title, text, icon, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

QMessageBox::StandardButton DialogPrompter::askYesNoCancel(QWidget *parent, const QString &title,
                                                           const QString &text, QMessageBox::Icon icon)
{
    return Ask(parent, title, text, icon, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
}

void DialogPrompter::tell(QWidget *parent, const QString &title, const QString &text, QMessageBox::Icon icon)
{
    Ask(parent, title, text, icon, QMessageBox::Ok);
}

QString DialogPrompter::saveFileName(QWidget *parent, const QString &caption, const QString &preset,
                                     const QString &filter)
{
    return QFileDialog::getSaveFileName(parent, caption, preset, filter);
}

QString DialogPrompter::openFileName(QWidget *parent, const QString &caption, const QString &preset,
                                     const QString &filter)
{
    return QFileDialog::getOpenFileName(parent, caption, preset, filter);
}

bool DialogPrompter::setUpPrinter(QWidget *parent, QPrinter &printer)
{
    QPrintDialog dialog(&printer, parent);
    return dialog.exec() == QDialog::Accepted;
}

Prompter &PromptsOf(const ShellContext &context)
{
    static DialogPrompter real;
    return context.prompter ? *context.prompter : real;
}

} // namespace ravset
