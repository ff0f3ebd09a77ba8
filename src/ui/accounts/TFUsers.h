#pragma once
#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

namespace ravset {

class ShellContext;
class UserRights;

// The users dialog "Users and accounts": lists the accounts of the account file and adds,
// changes or deletes them. It keeps no account of its own: every action reads or rewrites the
// file, and the list is rebuilt from the file on each activation and after each change.
class TFUsers : public QWidget {
    Q_OBJECT
public:
    TFUsers(ShellContext &context, UserRights &rights, QWidget *parent = nullptr);

    QString accountFile() const { return m_accountFile; }

    // On activation: the list from the file, then the captions of the main window's language.
    void FillList();
    // A row of the list into the input boxes.
    void SelectRow(int row);
    void AddOrChange();   // Butt_add
    void DeleteAccount(); // Butt_delete
    // The captions in the language chosen now (translated) or in English.
    void applyTexts(bool translated);

    QTableWidget *Grid_users = nullptr;
    QLineEdit *Edit_user = nullptr;
    QLineEdit *Edit_pass1 = nullptr;
    QLineEdit *Edit_pass2 = nullptr;
    QComboBox *Combo_access = nullptr;
    QCheckBox *Check_dev = nullptr;
    QCheckBox *Check_comm = nullptr;    // never shown: carries the account's value into a change
    QCheckBox *Check_display = nullptr; // never shown: as Check_comm
    QPushButton *Butt_add = nullptr;
    QPushButton *Butt_delete = nullptr;
    QPushButton *Butt_end = nullptr;
    QLabel *Label_user = nullptr;
    QLabel *Label_pass1 = nullptr;
    QLabel *Label_pass2 = nullptr;
    QLabel *Label_access = nullptr;

protected:
    void changeEvent(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    // Rebuilds the rows from the file; false (list unchanged) when the file cannot be opened
    // for reading and writing.
    bool fillRows();
    void setTitles(bool translated);
    // `source` as tr() gives it, or the English source itself.
    static QString text(const char *source, bool translated);
    void clearInputs();
    void tell(const QString &title, const QString &text, int icon);

    ShellContext &m_context;
    UserRights &m_rights;
    QString m_accountFile;
    bool m_boxOpen = false;
    // The dialog lost the focus to one of its own message boxes: the activation that box hands
    // back fills nothing, or a box about the list would come back for ever.
    bool m_returningFromBox = false;
    bool m_centred = false;
};

} // namespace ravset
