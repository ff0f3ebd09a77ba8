// Fuzzes the settings store. Any bytes read as a settings file never fail; written back and
// read again they give the same bytes and the same settings (the round trip is stable), a
// key the program writes reads back as written, whatever surrounds it, and saving the
// dialog's values again and again changes nothing after the first save.
#include "FuzzCheck.h"
#include "protocol/shell/IniFile.h"
#include "protocol/shell/SettingsFile.h"

using namespace ravset;
using fuzz::Require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray content = fuzz::Bytes(data, size);
    IniFile ini = IniFile::fromBytes(content);
    const QByteArray once = ini.toBytes();
    const IniFile again = IniFile::fromBytes(once);
    Require(again.toBytes() == once);
    Require(ReadDialogSettings(again) == ReadDialogSettings(ini));
    Require(ReadWindowSettings(again, QStringLiteral("/p/")) == ReadWindowSettings(ini, QStringLiteral("/p/")));

    ini.writeInteger(QStringLiteral("Mbus"), QStringLiteral("Timeout"), 1234);
    ini.writeString(QStringLiteral("Plexa"), QStringLiteral("IP"), QStringLiteral("127.0.0.1"));
    const IniFile changed = IniFile::fromBytes(ini.toBytes());
    Require(changed.readInteger(QStringLiteral("MBUS"), QStringLiteral("timeout"), 0) == 1234);
    Require(changed.readString(QStringLiteral("plexa"), QStringLiteral("ip"), {}) == QStringLiteral("127.0.0.1"));
    // The program's own values written into any file: a value that cannot stand on one line
    // as read (a lone CR in it) is written without the break once, and from then on the file
    // and its values stay as they are through every save.
    IniFile first = IniFile::fromBytes(content);
    WriteDialogSettings(first, ReadDialogSettings(first));
    IniFile second = IniFile::fromBytes(first.toBytes());
    const DialogSettings saved = ReadDialogSettings(second);
    WriteDialogSettings(second, saved);
    Require(second.toBytes() == first.toBytes());
    Require(ReadDialogSettings(IniFile::fromBytes(second.toBytes())) == saved);
    return 0;
}
