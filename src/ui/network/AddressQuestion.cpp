#include "ui/network/AddressQuestion.h"

#include "ui/shell/Prompter.h"

namespace ravset {

bool TakenAddressesAccepted(QWidget *parent, ShellContext &context, const QList<AddressClash> &clashes,
                            const QString &lead, const QString &question)
{
    if (clashes.isEmpty())
        return true;
    return PromptsOf(context).askYesNo(
        parent, QStringLiteral("Address taken"),
        QStringLiteral("%1\n%2\n\nTwo meters at one address answer over each other. %3")
            .arg(lead, AddressClashLines(clashes), question),
        QMessageBox::Warning);
}

} // namespace ravset
