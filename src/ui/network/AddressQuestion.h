#pragma once
#include <QList>
#include <QString>

#include "protocol/network/AddressClash.h"

class QWidget;

namespace ravset {

class ShellContext;

// Asks "Address taken" before a command gives addresses that other meters hold, listing
// them after `lead` and closing with `question` ("Set it anyway?"). True when nothing is
// taken or the user answers Yes: two meters at one address answer over each other.
bool TakenAddressesAccepted(QWidget *parent, ShellContext &context, const QList<AddressClash> &clashes,
                            const QString &lead, const QString &question);

} // namespace ravset
