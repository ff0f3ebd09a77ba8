#pragma once
#include <QMessageBox>
#include <QString>

class QPrinter;
class QWidget;

namespace ravset {

class ShellContext;

// Every question box, message box and file/print dialog of the program goes through this,
// so a test (or a scripted demo) can answer them without a modal window blocking it.
class Prompter {
public:
    virtual ~Prompter() = default;

    // A Yes/No question; true for Yes.
    virtual bool askYesNo(QWidget *parent, const QString &title, const QString &text,
                          QMessageBox::Icon icon = QMessageBox::Warning) = 0;
    // A Yes/No/Cancel question.
    virtual QMessageBox::StandardButton askYesNoCancel(QWidget *parent, const QString &title,
                                                       const QString &text,
                                                       QMessageBox::Icon icon = QMessageBox::Warning) = 0;
    // A message with an OK button.
    virtual void tell(QWidget *parent, const QString &title, const QString &text,
                      QMessageBox::Icon icon = QMessageBox::Warning) = 0;
    // Save and open dialogs: `preset` is the folder or file the dialog starts with, `filter`
    // in Qt's form ("Text Files (*.txt)"). An empty result means cancelled.
    virtual QString saveFileName(QWidget *parent, const QString &caption, const QString &preset,
                                 const QString &filter) = 0;
    virtual QString openFileName(QWidget *parent, const QString &caption, const QString &preset,
                                 const QString &filter) = 0;
    // The print dialog for `printer`; true when the user confirms.
    virtual bool setUpPrinter(QWidget *parent, QPrinter &printer) = 0;
};

// The real dialogs.
class DialogPrompter : public Prompter {
public:
    bool askYesNo(QWidget *parent, const QString &title, const QString &text, QMessageBox::Icon icon) override;
    QMessageBox::StandardButton askYesNoCancel(QWidget *parent, const QString &title, const QString &text,
                                               QMessageBox::Icon icon) override;
    void tell(QWidget *parent, const QString &title, const QString &text, QMessageBox::Icon icon) override;
    QString saveFileName(QWidget *parent, const QString &caption, const QString &preset,
                         const QString &filter) override;
    QString openFileName(QWidget *parent, const QString &caption, const QString &preset,
                         const QString &filter) override;
    bool setUpPrinter(QWidget *parent, QPrinter &printer) override;
};

// The prompter installed in the context, or the real dialogs when none is.
Prompter &PromptsOf(const ShellContext &context);

} // namespace ravset
