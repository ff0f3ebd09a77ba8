#pragma once
#include <QList>

#include "CliOptions.h"

namespace ravset::cli {

// The tool's commands, in the order the help lists them. Adding a command is a row here
// and its start function in CliSession (or a function that runs alone).
const QList<CliCommand> &Commands();

} // namespace ravset::cli
