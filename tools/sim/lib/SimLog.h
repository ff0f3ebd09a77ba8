#pragma once
#include <QByteArray>
#include <QString>
#include <functional>

namespace ravset::sim {

// Every frame received and answered, and every input ignored, goes through here.
// The default writes one line to standard error; tests may install their own sink.
void SimLog(const QString &line);
void SetSimLogSink(std::function<void(const QString &)> sink);

// Bytes as the frame log shows them: two upper-case hex digits and a space each.
QString SpacedHex(const QByteArray &bytes);

// The hex dump of bytes for the frame log, with the key bytes of every Ravelin key
// telegram (command 0Ah) and key reply (9Ah) inside them shown as "**": keys never reach a log.
QString MaskedLogDump(const QByteArray &bytes);

} // namespace ravset::sim
