#include "engine/archive/Archive.h"

#include <QDeadlineTimer>
#include <QDir>

#include "engine/link/Channel.h"
#include "engine/network/ResponseDecoder.h"
#include "engine/shell/ActivityLog.h"
#include "protocol/decode/DecodeOptions.h"

namespace ravset {

using namespace archive;

Archive::Archive(ActivityLog &log, QObject *parent)
    : ArchiveEvents(parent), m_log(log), m_clock([] { return QDateTime::currentDateTimeUtc(); })
{
    qRegisterMetaType<ArchiveSettings>("ravset::archive::ArchiveSettings");
    m_worker = new ArchiveWorker(log, m_queue, *this);
    m_worker->moveToThread(&m_thread);
    m_thread.setObjectName(QStringLiteral("archive"));
    m_thread.start();
}

Archive::~Archive()
{
    QMetaObject::invokeMethod(m_worker, &ArchiveWorker::shutdown, Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
    delete m_worker;
}

void Archive::open(const QString &file, const ArchiveSettings &settings)
{
    close();
    m_file = file;
    m_settings = settings;
    {
        QMutexLocker locker(&m_queue.lock);
        m_queue.accepting = true;
        m_queue.opening = true;
    }
    QMetaObject::invokeMethod(m_worker, "open", Qt::QueuedConnection, Q_ARG(QString, file),
                              Q_ARG(ravset::archive::ArchiveSettings, settings), Q_ARG(int, m_retryMs));
}

void Archive::close()
{
    QMetaObject::invokeMethod(m_worker, &ArchiveWorker::shutdown, Qt::BlockingQueuedConnection);
}

bool Archive::archiving() const
{
    QMutexLocker locker(&m_queue.lock);
    return m_queue.accepting;
}

void Archive::Store(const ArchivedReading &reading)
{
    QMutexLocker locker(&m_queue.lock);
    if (!m_queue.accepting)
        return;
    m_queue.waiting.append(reading);
    if (m_queue.drainPosted)
        return;
    m_queue.drainPosted = true;
    QMetaObject::invokeMethod(m_worker, &ArchiveWorker::drain, Qt::QueuedConnection);
}

bool Archive::waitUntilWritten(int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    QMutexLocker locker(&m_queue.lock);
    while (m_queue.opening || !m_queue.waiting.isEmpty() || m_queue.busy > 0 || m_queue.drainPosted)
        if (!m_queue.settled.wait(&m_queue.lock, deadline))
            return false;
    return true;
}

std::unique_ptr<ArchiveDatabase> Archive::openReader(QString *error, bool *fellBack) const
{
    if (m_file.isEmpty()) {
        if (error)
            *error = QStringLiteral("No archive is open");
        return nullptr;
    }
    return OpenArchiveReader(m_file, m_settings, error, fellBack);
}

std::unique_ptr<ArchiveDatabase> OpenArchiveReader(const QString &file, const ArchiveSettings &settings, QString *error,
                                                   bool *fellBack)
{
    if (fellBack)
        *fellBack = false;
    QString serverError;
    if (settings.shared()) {
        auto server = std::make_unique<ArchiveDatabase>();
        if (server->openServer(settings))
            return server;
        serverError = server->error();
        if (fellBack)
            *fellBack = true;
    }
    auto local = std::make_unique<ArchiveDatabase>();
    if (local->openFile(file, ArchiveDatabase::Access::Read))
        return local;
    if (error)
        *error = serverError.isEmpty() ? local->error() : serverError + QStringLiteral("; ") + local->error();
    return nullptr;
}

void Archive::listenTo(ResponseDecoder &decoder, const Channel &channel)
{
    connect(&decoder, &ResponseDecoder::telegramDecoded, this,
            [this, &channel](const DecodedTelegram &decoded, const QByteArray &frame) {
                if (!archiving())
                    return;
                Store(ReadingOfTelegram(decoded, frame, now(), channel.linkDescription(),
                                        DecodeOptions::SystemDecimalSeparator()));
            });
}

QString DefaultArchivePath(const QString &dataFolder)
{
    return QDir(dataFolder).filePath(QLatin1String(ArchiveFileName));
}

QString ArchivePathFor(const ArchiveSettings &settings, const QString &dataFolder)
{
    if (settings.file.isEmpty())
        return DefaultArchivePath(dataFolder);
    return QDir(dataFolder).absoluteFilePath(settings.file);
}

} // namespace ravset
