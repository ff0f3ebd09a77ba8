#pragma once
#include <QWidget>

class QLabel;
class QPushButton;

namespace ravset {

struct ProgramFolders;

// The About window "Ravelin -> About": the program's version and build, the commit it was
// built from, what it is for and where it keeps its settings and files. Created once with the other windows; Help > About shows it
// (never modal, always on top of the others) and "Close" hides it again.
class TFAbout : public QWidget {
    Q_OBJECT
public:
    explicit TFAbout(const ProgramFolders &folders, QWidget *parent = nullptr);

    // Shows the one window, centred the first time, and brings it to the front.
    void showAbout();

    // "Ravelin set " + version + "." + build number.
    static QString VersionText();
    // The commit the program was built from, or that it was built outside a checkout.
    static QString CommitText();

    QLabel *Label1 = nullptr;
    QLabel *Label2 = nullptr;
    QLabel *Label3 = nullptr;
    // Where the settings file and "files/" are (beside the program or the user's folders).
    QLabel *Label_folders = nullptr;
    QPushButton *BitBtn1 = nullptr;

private:
    bool m_centred = false;
};

} // namespace ravset
