// The captions of both languages, as one table of control, English and Italian: the main
// window, its meter table and radio-meter table, the Settings dialog and the users dialog,
// switched at run time through the Italian texts the program embeds; and every Italian
// caption of the main window readable in full.
#include <QAbstractButton>
#include <QFile>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "app/AppContext.h"
#include "app/ProgramWindows.h"
#include "engine/shell/Translation.h"
#include "engine/tamrix/RadioTable.h"
#include "protocol/accounts/Login.h"
#include "support/TempProgram.h"
#include "ui/config/ConfigPanel.h"
#include "ui/network/MeterGridView.h"
#include "ui/network/MeterTablePanel.h"
#include "ui/shell/AccentMark.h"

using namespace ravset;

namespace {

// The windows of a temporary program (see TempProgram), logged in with every right, the main
// window shown.
struct Program : testing::TempProgram {
    std::unique_ptr<ProgramWindows> windows;

    explicit Program(const QByteArray &ini = {}) : TempProgram(ini)
    {
        windows = std::make_unique<ProgramWindows>(*context);
        context->rights.set(accounts::Rights::all());
        windows->mainWindow.show();
    }
    ~Program()
    {
        windows->mainWindow.SetLanguage(1); // leave no translation installed for the next case
    }
    MainWindow &main() const { return windows->mainWindow; }
};

// The caption of a control: `where` is "main", "settings" or "users"; `control` an object
// name, "menu N" or "menu N, item M" (menus are addressed by their place), "Grid_bmeters N"
// or "Grid_orvo N" (a column title) or "window" (the window's title).
QString CaptionOf(const Program &p, const QString &where, const QString &control)
{
    QWidget *root = where == QLatin1String("settings") ? static_cast<QWidget *>(&p.windows->settingsDialog)
        : where == QLatin1String("users")              ? static_cast<QWidget *>(&p.windows->usersDialog)
                                                       : static_cast<QWidget *>(&p.main());
    if (control == QLatin1String("window"))
        return root->windowTitle();
    const QStringList words = QString(control).remove(QLatin1Char(',')).split(QLatin1Char(' '));
    if (words.first() == QLatin1String("menu")) {
        QAction *menu = p.main().menuBar()->actions().value(words.value(1).toInt() - 1);
        if (!menu || !menu->menu())
            return QStringLiteral("<no menu>");
        if (words.size() < 4)
            return menu->menu()->title();
        QAction *item = menu->menu()->actions().value(words.value(3).toInt() - 1);
        return item ? item->text() : QStringLiteral("<no item>");
    }
    if (words.size() == 2) { // a column title
        auto *view = root->findChild<QTableView *>(words.first());
        return view ? view->model()->headerData(words.last().toInt(), Qt::Horizontal).toString()
                    : QStringLiteral("<no table>");
    }
    if (control == QLatin1String("TabSheet1"))
        return p.main().PageControl1->tabText(p.main().PageControl1->indexOf(p.main().TabSheet1));
    QObject *object = root->findChild<QObject *>(control);
    if (auto *button = qobject_cast<QAbstractButton *>(object))
        return button->text();
    if (auto *label = qobject_cast<QLabel *>(object))
        return label->text();
    if (auto *group = qobject_cast<QGroupBox *>(object))
        return group->title();
    if (auto *table = qobject_cast<QTableWidget *>(object))
        return table->horizontalHeaderItem(0) ? table->horizontalHeaderItem(0)->text() : QString();
    return QStringLiteral("<no control %1>").arg(control);
}

struct Row {
    const char *where;
    const char *control;
    const char *english;
    const char *italian;
};

const Row Captions[] = {
    // The main window.
    {"main", "Group_search", "   Search network   ", "   Scansione Rete   "},
    {"main", "Label6", "By Primary address: ", "Per Ind. Primario "},
    {"main", "Label7", "By Secondary address: ", "Per Ind. Secondario "},
    {"main", "Butt_find_primary", "Find", "Trova"},
    {"main", "Butt_find_id", "Find", "Trova"},
    {"main", "Butt_find_all", "Find all", "Trova tutti"},
    {"main", "Label8", "Resp. timeout", "Timeout risposte"},
    {"main", "Group_advanced", "   Advanced Addressing options   ", "   Config. Avanzata   "},
    {"main", "Butt_reset", "Reset Status", "Ripristina Stato"},
    {"main", "Butt_set_address", "Set", "Imposta"},
    {"main", "Butt_set_baud", "Set", "Imposta"},
    {"main", "Butt_set_id", "Set", "Imposta"},
    {"main", "Butt_set_medium", "Set", "Imposta"},
    {"main", "Butt_set_unit", "Set", "Imposta"},
    {"main", "Butt_set_pulse", "Set", "Imposta"},
    {"main", "Label13", "Set baud to:", "Imp. velocita:"},
    {"main", "Label12", "Set new ID to:", "Imposta ID:"},
    {"main", "Label10", "Set pulse width:", "Imp. valore:"},
    {"main", "Label33", "Set Primary Address to:", "Imposta Ind. Primario:"},
    {"main", "Label34", "Set Medium to:", "Imposta Grandezza:"},
    {"main", "Label35", "Set Unit to:", "Imposta Unita:"},
    {"main", "Check_broadcast", "work on broadcast (0xFE)", "lavora in broadcast (0xFE)"},
    {"main", "Butt_readall", "Read all meters", "Leggi tutti"},
    {"main", "Butt_readonce", "Read selected", "Leggi selezionati"},
    {"main", "Butt_clear_grid", "Clear table", "Cancella tabella"},
    {"main", "Butt_load_data", "Load", "Carica"},
    {"main", "Butt_save_data", "Export", "Salva / Esporta"},
    {"main", "Butt_command_send", "Send", "Invia"},
    {"main", "Label4", "Send custom command", "Invia custom string"},
    {"main", "BitBtn7", "Print log", "Stampa log"},
    {"main", "BitBtn6", "Save log", "Salva log"},
    {"main", "BitBtn5", "Clear log", "Cancella log"},
    {"main", "TabSheet1", "   M-bus devices   ", "   M-bus devices   "},
    {"main", "menu 1", "File", "File"},
    {"main", "menu 1, item 1", "Open", "Apri"},
    {"main", "menu 1, item 2", "Save", "Salva"},
    {"main", "menu 1, item 3", "Exit", "Esci"},
    {"main", "menu 2", "Tools", "Strumenti"},
    {"main", "menu 2, item 1", "Users", "Utenti"},
    {"main", "menu 2, item 2", "Settings", "Impostazioni"},
    {"main", "menu 3", "Language", "Lingua"},
    {"main", "menu 3, item 1", "English", "English"},
    {"main", "menu 3, item 2", "Italian", "Italian"},
    {"main", "menu 4", "Help", "Aiuto"},
    {"main", "menu 4, item 1", "About", "Info"},
    {"main", "menu 4, item 2", "User Manual", "Manuale Utente"},
    // The meter table's title row.
    {"main", "Grid_bmeters 0", "ID ", "ID "},
    {"main", "Grid_bmeters 1", "Addr. ", "Addr. "},
    {"main", "Grid_bmeters 2", "AES-128 key ", "AES-128 key "},
    {"main", "Grid_bmeters 3", "Mfr. ", "Produttore "},
    {"main", "Grid_bmeters 4", "Value ", "Valore "},
    {"main", "Grid_bmeters 5", "Unit ", "Unita "},
    {"main", "Grid_bmeters 6", "Medium ", "Consumo "},
    {"main", "Grid_bmeters 7", "Time ", "Ora "},
    {"main", "Grid_bmeters 8", "Date ", "Data "},
    {"main", "Grid_bmeters 9", "Status ", "Stato "},
    {"main", "Grid_bmeters 10", "Pulse ", "Pulse "},
    {"main", "Grid_bmeters 11", "Model ", "Model "},
    // The radio-meter table: English in both languages.
    {"main", "Grid_orvo 0", "ID ", "ID "},
    {"main", "Grid_orvo 2", "MFR ", "MFR "},
    {"main", "Grid_orvo 9", "Time and Date ", "Time and Date "},
    // The Settings dialog, open while the language changes.
    {"settings", "window", "Settings", "Impostazioni"},
    {"settings", "GroupBox1", "   Serial port settings   ", "   Impostazioni seriale   "},
    {"settings", "Label1", "Name", "Nome"},
    {"settings", "Label2", "Speed", "Velocita"},
    {"settings", "Label3", "Parity", "Parita"},
    {"settings", "Label4", "Export separator:", "Separatore:"},
    {"settings", "Label5", "Retries", "Tentativi"},
    {"settings", "Label_allow", "Gateways allowed:", "Gateway ammessi:"},
    {"settings", "Check_earlyAnswer", "Move on when the answer is complete", "Prosegui appena la risposta è completa"},
    {"settings", "BitBtn2", "Cancel", "Cancella"},
    {"settings", "BitBtn1", "Apply", "Applica"},
    // The users dialog, open while the language changes.
    {"users", "window", "Users and accounts", "Utenti e account"},
    {"users", "Label_user", "User:", "Nome utente:"},
    {"users", "Label_pass1", "Password:", "Password:"},
    {"users", "Label_pass2", "Re-type password:", "Re-inserisci password:"},
    {"users", "Label_access", "Access level:", "Livello di accesso:"},
    {"users", "Check_dev", "Allow settings devices", "Consenti config. dispositivi"},
    {"users", "Check_comm", "Allow setting communication", "Consenti config. comunicazione"},
    {"users", "Check_display", "Allow setting display", "Consenti config. display"},
    {"users", "Butt_add", "Add/Change", "Aggiungi/Change"},
    {"users", "Butt_delete", "Delete", "Cancella"},
    {"users", "Butt_end", "Exit", "Esci"},
    {"users", "Grid_users", "User", "Utenti"},
};

// The visible buttons, check boxes and labels of `window` narrower than their text.
QStringList ClippedCaptions(QWidget &window)
{
    QStringList clipped;
    for (QWidget *w : window.findChildren<QWidget *>()) {
        if (!w->isVisibleTo(&window))
            continue;
        auto *button = qobject_cast<QAbstractButton *>(w);
        auto *label = qobject_cast<QLabel *>(w);
        if (button && w->width() < button->sizeHint().width())
            clipped << w->objectName() + QStringLiteral(": ") + button->text();
        else if (label && !label->wordWrap() && !label->text().isEmpty() && w->width() < label->minimumSizeHint().width())
            clipped << w->objectName() + QStringLiteral(": ") + label->text();
    }
    return clipped;
}

} // namespace

class TstLanguageTexts : public QObject {
    Q_OBJECT
    std::unique_ptr<Program> m_program;

private Q_SLOTS:
    void initTestCase()
    {
        m_program = std::make_unique<Program>();
        m_program->windows->settingsDialog.show();
        m_program->windows->usersDialog.show();
        // The users dialog takes the main window's language at its first activation.
        m_program->windows->usersDialog.applyTexts(true);
    }
    void cleanupTestCase() { m_program.reset(); }
    // A failed case must not leave the Italian texts installed for the next one.
    void cleanup() { m_program->main().SetLanguage(1); }

    void captions_data()
    {
        QTest::addColumn<QString>("where");
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("english");
        QTest::addColumn<QString>("italian");
        for (const Row &row : Captions)
            QTest::addRow("%s %s", row.where, row.control)
                << QString::fromUtf8(row.where) << QString::fromUtf8(row.control) << QString::fromUtf8(row.english)
                << QString::fromUtf8(row.italian);
    }
    void captions()
    {
        QFETCH(QString, where);
        QFETCH(QString, control);
        QFETCH(QString, english);
        QFETCH(QString, italian);
        const Program &p = *m_program;
        // The open dialogs follow through Qt's language-change event, which is posted.
        p.main().Italian1->trigger();
        QTRY_COMPARE(CaptionOf(p, where, control), italian);
        p.main().English1->trigger();
        QTRY_COMPARE(CaptionOf(p, where, control), english);
    }

    // The accent marks stand for the grave accents the Italian captions lack.
    void accentMarksOnlyInItalian()
    {
        const Program &p = *m_program;
        const QList<AccentMark *> marks{p.main().configPanel->Label36, p.main().configPanel->Label37,
                                        p.windows->settingsDialog.Label6, p.windows->settingsDialog.Label7};
        p.main().Italian1->trigger();
        for (AccentMark *mark : marks) {
            QTRY_VERIFY(!mark->isHidden());
            QCOMPARE(mark->text(), QStringLiteral("`"));
        }
        p.main().English1->trigger();
        for (AccentMark *mark : marks)
            QTRY_VERIFY(mark->isHidden());
    }

    // Every caption of the main window, and every column title, is readable in full in Italian.
    void italianCaptionsFit()
    {
        const Program &p = *m_program;
        p.main().Italian1->trigger();
        QTRY_COMPARE(p.main().meterTablePanel->Butt_readonce->text(), QStringLiteral("Leggi selezionati"));
        // The layouts take the longer texts over a few rounds of posted layout requests.
        QTRY_COMPARE(ClippedCaptions(p.main()), QStringList());
        QHeaderView *titles = p.main().meterTablePanel->Grid_bmeters->horizontalHeader();
        for (int c = 0; c + 1 < titles->count(); ++c)
            QVERIFY2(titles->sectionSize(c) >= titles->sectionSizeHint(c),
                     qPrintable(titles->model()->headerData(c, Qt::Horizontal).toString()));
        p.main().English1->trigger();
    }

    // New titles wider than their columns widen them, with no resize of the grid to help.
    void meterTitlesFitAfterLanguageChange()
    {
        MeterTable table;
        MeterGridView grid(&table);
        grid.resize(1100, 300);
        grid.show();
        QVERIFY(QTest::qWaitForWindowExposed(&grid));
        Translation italian;
        QVERIFY(italian.setItalian(true));
        table.Retitle();
        QHeaderView *titles = grid.horizontalHeader();
        for (int c = 0; c + 1 < titles->count(); ++c)
            QVERIFY2(titles->sectionSize(c) >= titles->sectionSizeHint(c), qPrintable(table.Cell(0, c)));
    }

    // The title row is rewritten with 12 + the extra columns, and the rows stay.
    void meterTableKeepsRowsAndTakesExtraColumns()
    {
        Program p("[Titles]\r\nCount=2\r\nTitle1=Flow\r\nTitle2=Return\r\n[Misc]\r\nLanguage=2\r\n");
        MeterTable &table = p.context->meterTable;
        QVERIFY(p.main().Italian1->isChecked());
        QCOMPARE(table.columnCount(), 14);
        QCOMPARE(table.Cell(0, 3), QStringLiteral("Produttore "));
        table.SetDataRows({{QStringLiteral("12345678"), QStringLiteral("5")}}, true);
        p.main().English1->trigger();
        QCOMPARE(table.columnCount(), 14);
        QCOMPARE(table.Cell(0, 3), QStringLiteral("Mfr. "));
        QCOMPARE(table.Cell(1, 0), QStringLiteral("12345678"));
        QCOMPARE(table.gridRowCount(), 3);
        // Started in Italian, the radio-meter table has its (English) titles.
        QCOMPARE(p.context->radioTable.headerData(4, Qt::Horizontal).toString(), QStringLiteral("Device "));
    }
};

QTEST_MAIN(TstLanguageTexts)
#include "tst_languagetexts.moc"
