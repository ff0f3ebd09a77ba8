#pragma once
#include <QPrinter>
#include <QQueue>
#include <QStringList>

#include "ui/shell/Prompter.h"

namespace ravset {

// Answers prompts from a script instead of a user, and records what was asked: for tests
// and scripted runs that drive the real windows. Unscripted questions are answered No /
// Cancel, file dialogs with an empty name, the print dialog with "cancel".
class ScriptedPrompter : public Prompter {
public:
    struct Asked {
        QString title;
        QString text;
        QMessageBox::Icon icon;
    };

    QQueue<QMessageBox::StandardButton> answers; // for askYesNo / askYesNoCancel
    QQueue<QString> fileNames;                   // for saveFileName / openFileName
    QString printToPdf;                          // non-empty: the print dialog "prints" to this PDF
    QList<Asked> asked;                          // every question and message, in order

    bool askYesNo(QWidget *, const QString &title, const QString &text, QMessageBox::Icon icon) override
    {
        asked.append({title, text, icon});
        return next() == QMessageBox::Yes;
    }
    QMessageBox::StandardButton askYesNoCancel(QWidget *, const QString &title, const QString &text,
                                               QMessageBox::Icon icon) override
    {
        asked.append({title, text, icon});
        return next();
    }
    void tell(QWidget *, const QString &title, const QString &text, QMessageBox::Icon icon) override
    {
        asked.append({title, text, icon});
    }
    QString saveFileName(QWidget *, const QString &, const QString &preset, const QString &) override
    {
        lastPreset = preset;
        return fileNames.isEmpty() ? QString() : fileNames.dequeue();
    }
    QString openFileName(QWidget *, const QString &, const QString &preset, const QString &) override
    {
        lastPreset = preset;
        return fileNames.isEmpty() ? QString() : fileNames.dequeue();
    }
    bool setUpPrinter(QWidget *, QPrinter &printer) override
    {
        if (printToPdf.isEmpty())
            return false;
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(printToPdf);
        return true;
    }

    QString lastPreset; // the folder or file the last file dialog was started with

private:
    QMessageBox::StandardButton next()
    {
        return answers.isEmpty() ? QMessageBox::Cancel : answers.dequeue();
    }
};

} // namespace ravset
