#pragma once
// The decode command, one implementation behind ravset-decode and `ravset-cli decode`.
#include <QString>
#include <string_view>
#include <vector>

namespace ravset {

// Runs the command on `args` (the words after the program or command name) and returns its
// exit status: 0 every telegram accepted, 1 one was not, 2 a wrong command line. `command`
// is how the usage lines name it ("ravset-decode", "ravset-cli decode"). Everything it
// printed is written out before it returns.
int RunDecodeCommand(const std::vector<std::string_view> &args, const QString &command);

} // namespace ravset
