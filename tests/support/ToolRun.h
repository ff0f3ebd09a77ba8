#pragma once
// One run of a command-line program to its end, as a script runs it: its exit status and
// what it wrote on standard output and standard error.
#include <QByteArray>
#include <QProcess>
#include <QStringList>
#include <functional>

namespace ravset::testing {

struct ToolRun {
    int status = -1; // -1: it did not end within two minutes, or it crashed
    QByteArray out;
    QByteArray err;
};

// `input` goes to its standard input; `childSetup` (when set) runs in the child before the
// program starts (a resource limit, another user).
inline ToolRun RunToolProcess(const QString &program, const QStringList &args, const QByteArray &input = {},
                              const std::function<void()> &childSetup = {})
{
    QProcess process;
    if (childSetup)
        process.setChildProcessModifier(childSetup);
    process.start(program, args);
    process.write(input);
    process.closeWriteChannel();
    ToolRun run;
    if (!process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    run.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

} // namespace ravset::testing
