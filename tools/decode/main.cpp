// ravset-decode: decodes telegrams pasted from a log or piped in by a script.
#include "DecodeCommand.h"

int main(int argc, char **argv)
{
    return ravset::RunDecodeCommand(std::vector<std::string_view>(argv + 1, argv + argc),
                                    QStringLiteral("ravset-decode"));
}
