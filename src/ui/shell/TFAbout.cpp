#include "ui/shell/TFAbout.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "BuildValues.h"
#include "protocol/shell/ProgramFolders.h"
#include "ui/shell/WindowPlace.h"

namespace ravset {

TFAbout::TFAbout(const ProgramFolders &folders, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                          Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("TFAbout"));
    setWindowTitle(QStringLiteral("Ravelin -> About"));

    Label1 = new QLabel(VersionText(), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    QFont large = Label1->font();
    large.setBold(true);
    large.setPointSizeF(large.pointSizeF() * 1.8);
    Label1->setFont(large);
    Label2 = new QLabel(CommitText(), this);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label3 = new QLabel(QStringLiteral("The software is intended to make setting of m-bus devices easier."), this);
    Label3->setObjectName(QStringLiteral("Label3"));
    Label_folders = new QLabel(FoldersText(folders), this);
    Label_folders->setObjectName(QStringLiteral("Label_folders"));
    Label_folders->setTextInteractionFlags(Qt::TextSelectableByMouse);
    Label_folders->setAlignment(Qt::AlignHCenter);
    BitBtn1 = new QPushButton(QStringLiteral("Close"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    connect(BitBtn1, &QPushButton::clicked, this, &QWidget::hide);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 16);
    layout->setSpacing(10);
    layout->addWidget(Label1, 0, Qt::AlignHCenter);
    layout->addWidget(Label2, 0, Qt::AlignHCenter);
    layout->addWidget(Label3, 0, Qt::AlignHCenter);
    layout->addWidget(Label_folders, 0, Qt::AlignHCenter);
    layout->addSpacing(8);
    layout->addWidget(BitBtn1, 0, Qt::AlignHCenter);
    setFixedSize(sizeHint());
}

QString TFAbout::VersionText()
{
    return QStringLiteral("Ravelin set %1.%2").arg(QLatin1String(build::Version)).arg(build::Number);
}

QString TFAbout::CommitText()
{
    if (build::CommitId[0] == '\0')
        return QStringLiteral("Built outside a source checkout");
    return QStringLiteral("Commit %1 of %2").arg(QLatin1String(build::CommitId), QLatin1String(build::CommitDate));
}

void TFAbout::showAbout()
{
    if (!m_centred) {
        m_centred = true;
        CentreOnScreen(*this);
    }
    show();
    raise();
    activateWindow();
}

} // namespace ravset
