#include "ui/ravelin/TEnterAES.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "engine/network/MeterTable.h"
#include "engine/shell/ActivityLog.h"
#include "protocol/ravelin/RavelinTelegrams.h"
#include "ui/shell/KeyFilter.h"

namespace ravset {

TEnterAES::TEnterAES(ActivityLog &log, MeterTable &table, QWidget *parent)
    : QDialog(parent), m_log(log), m_table(table)
{
    setObjectName(QStringLiteral("TEnterAES"));
    setWindowTitle(QStringLiteral("Enter AES-128 key "));
    setWindowFlag(Qt::WindowStaysOnTopHint);
    Label_meter = new QLabel(QStringLiteral("Enter AES-128 key for meter "), this);
    Label_note = new QLabel(QStringLiteral("Note: Key should be 32 symbols, entered in HEX, without spaces (FAC812...)"), this);
    Edit_enterKey = new QLineEdit(this);
    Edit_enterKey->setObjectName(QStringLiteral("Edit_enterKey"));
    Edit_enterKey->setMaxLength(KeyFilter::typingRoom(ravelin::KeySymbols));
    KeyFilter::install(Edit_enterKey, QStringLiteral("0123456789ABCDEFabcdef"));
    Check_allMeters = new QCheckBox(QStringLiteral("Use this Key for all "), this);
    Check_allMeters->setObjectName(QStringLiteral("Check_allMeters"));
    Label_allMeters = new QLabel(QStringLiteral("meters in the table"), this);
    Butt_done = new QPushButton(QStringLiteral("Done"), this);
    Butt_done->setObjectName(QStringLiteral("Butt_done"));
    Butt_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    Butt_cancel->setObjectName(QStringLiteral("Butt_cancel"));
    // Enter is "Done" wherever the focus is; Escape is the dialog's own reject.
    Butt_done->setDefault(true);
    Butt_cancel->setAutoDefault(false);

    auto *grid = new QGridLayout(this);
    grid->addWidget(Label_meter, 0, 0, 1, 2);
    grid->addWidget(Edit_enterKey, 1, 0, 1, 2);
    grid->addWidget(Label_note, 2, 0, 1, 2);
    grid->addWidget(Check_allMeters, 3, 0);
    grid->addWidget(Label_allMeters, 3, 1);
    grid->addWidget(Butt_done, 4, 0);
    grid->addWidget(Butt_cancel, 4, 1);

    connect(Butt_done, &QPushButton::clicked, this, &TEnterAES::Done);
    connect(Butt_cancel, &QPushButton::clicked, this, &QDialog::reject);
}

bool TEnterAES::Done()
{
    // A short key padded with zeros would be a silently wrong key.
    if (Edit_enterKey->text().size() != ravelin::KeySymbols) {
        m_log.LogAdd(QStringLiteral("Encryption key must be 16 bytes exactly (32 symbols), skipping..."));
        return false;
    }
    const QString key = Edit_enterKey->text().toUpper();
    Edit_enterKey->setText(key);
    if (Check_allMeters->isChecked()) {
        for (int row = 1; row < m_table.gridRowCount(); ++row)
            if (!m_table.Cell(row, MeterTable::ColId).isEmpty())
                m_table.SetCell(row, MeterTable::ColAesKey, key);
    } else if (m_table.CurrentRow() > 0) {
        m_table.SetCell(m_table.CurrentRow(), MeterTable::ColAesKey, key);
    }
    accept();
    return true;
}

} // namespace ravset
