// ravset-users: makes and keeps the program's account file from the command line. The
// program itself never creates the file, so the first account is made with this.
//
//   ravset-users [--file PATH] add NAME LEVEL [--device] [--comm] [--display]
//   ravset-users [--file PATH] list
//
// PATH defaults to the file the program beside this tool reads: files/users.dat in its data
// folder (beside it, or the user's data folder when installed: ResolveProgramFolders). "add"
// asks for the password twice on the terminal, or reads one line of standard input when
// that is not a terminal; a password is never taken as an argument, where other users of
// the machine could see it. It adds the account, or changes the first one of that name as
// the users dialog's Add/Change does (new password, level and permissions; the name and
// the registration date stay). Errors go to standard error with exit status 1.
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QString>
#include <QStringList>
#include <cstdio>

#include "Password.h"
#include "protocol/accounts/AccountFile.h"
#include "protocol/shell/ProgramFolders.h"

using namespace ravset;
using namespace ravset::accounts;

namespace {

constexpr int PasswordMax = 10;  // as the users dialog's password boxes

void PrintLine(std::FILE *stream, const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fputc('\n', stream);
}

int Fail(const QString &message)
{
    PrintLine(stderr, QStringLiteral("ravset-users: ") + message);
    return 1;
}

// The account file the program beside this tool reads.
QString DefaultAccountFile()
{
    return AccountFilePath(ResolveProgramFolders(ProgramBeside(QCoreApplication::applicationDirPath())).dataFolder);
}

int Usage(const QString &message)
{
    PrintLine(stderr, QStringLiteral("ravset-users: ") + message);
    std::fputs("usage: ravset-users [--file PATH] add NAME LEVEL [--device] [--comm] [--display]\n"
               "       ravset-users [--file PATH] list\n"
               "LEVEL is Administrator, Setup or Operator; the password is asked on the terminal\n"
               "(twice), or read as one line of standard input.\n",
               stderr);
    PrintLine(stderr, QStringLiteral("PATH defaults to the file the program reads: ") + DefaultAccountFile());
    return 1;
}

// A name or level as the account file stores it: one Latin-1 byte per character, no control
// characters.
bool IsStorable(const QString &text)
{
    if (!IsLatin1(text))
        return false;
    for (QChar c : text)
        if (c.category() == QChar::Other_Control)
            return false;
    return true;
}

// Control characters of texts read from the file are printed as ".".
QString Printable(const QString &text)
{
    QString shown = text;
    for (QChar &c : shown)
        if (c.category() == QChar::Other_Control)
            c = QLatin1Char('.');
    return shown;
}

int List(const QString &path)
{
    const FileRead file = ReadAccountFile(path);
    if (file.status == FileRead::Missing)
        return Fail(QStringLiteral("%1: no account file").arg(path));
    if (file.status == FileRead::Unreadable)
        return Fail(QStringLiteral("cannot read the account file %1").arg(file.error));
    const auto yesNo = [](bool on) { return on ? QStringLiteral("Yes") : QStringLiteral("No"); };
    PrintLine(stdout, QStringLiteral("User\tAccess\tDate reg.\tm-bus\tComm\tDisplay"));
    for (const AccountRecord &r : file.records)
        PrintLine(stdout, QStringList{Printable(r.userName), Printable(r.accessLevel), Printable(r.registrationDate),
                                      yesNo(r.device), yesNo(r.communication), yesNo(r.display)}
                              .join(QLatin1Char('\t')));
    return 0;
}

int Add(const QString &path, const QStringList &args)
{
    QStringList words;
    AccountChange change;
    for (const QString &arg : args) {
        if (arg == QLatin1String("--device"))
            change.device = true;
        else if (arg == QLatin1String("--comm"))
            change.communication = true;
        else if (arg == QLatin1String("--display"))
            change.display = true;
        else if (arg.startsWith(QLatin1String("--")))
            return Usage(QStringLiteral("unknown option %1").arg(arg));
        else
            words << arg;
    }
    if (words.size() != 2)
        return Usage(QStringLiteral("add takes a user name and an access level"));
    change.userName = words[0];
    change.accessLevel = words[1];
    if (change.userName.isEmpty() || change.userName.size() > NameMax || !IsStorable(change.userName))
        return Fail(QStringLiteral("the user name must be 1 to %1 Latin-1 characters: %2").arg(NameMax).arg(change.userName));
    if (change.accessLevel != Administrator && change.accessLevel != Setup && change.accessLevel != Operator)
        return Fail(QStringLiteral("the access level must be Administrator, Setup or Operator, not %1")
                        .arg(change.accessLevel));

    FileRead file = ReadAccountFile(path, true);
    if (file.status == FileRead::Unreadable)
        return Fail(QStringLiteral("cannot open the account file %1").arg(file.error));
    QString why;
    if (!terminal::ReadPassword(QStringLiteral("Password: "), true, change.password, why))
        return Fail(why);
    if (change.password.isEmpty() || change.password.size() > PasswordMax)
        return Fail(QStringLiteral("the password must be 1 to %1 characters").arg(PasswordMax));

    if (file.status == FileRead::Missing) {
        const QString folder = QFileInfo(path).absolutePath();
        if (!MakeAccountFolder(folder))
            return Fail(QStringLiteral("cannot make the folder %1 for the account file").arg(folder));
    }
    change.date = RegistrationDateToday();
    const ChangeResult result = AddOrChange(file.records, change);
    if (result == ChangeResult::NoSalt)
        return Fail(QStringLiteral("the system's random source gave no salt for the password; nothing was written"));
    QString error;
    if (!WriteAccountFile(path, file.records, &error))
        return Fail(error);
    PrintLine(stdout, QStringLiteral("%1 %2 in %3")
                          .arg(result == ChangeResult::Added ? QStringLiteral("added") : QStringLiteral("changed"),
                               change.userName, path));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    QString path = DefaultAccountFile();
    if (!args.isEmpty() && args[0] == QLatin1String("--file")) {
        if (args.size() < 2 || args[1].isEmpty())
            return Usage(QStringLiteral("--file needs a path"));
        path = args[1];
        args = args.mid(2);
    }
    if (args.isEmpty())
        return Usage(QStringLiteral("no command"));
    const QString command = args.takeFirst();
    if (command == QLatin1String("list")) {
        if (!args.isEmpty())
            return Usage(QStringLiteral("list takes no arguments"));
        return List(path);
    }
    if (command == QLatin1String("add"))
        return Add(path, args);
    return Usage(QStringLiteral("unknown command %1").arg(command));
}
