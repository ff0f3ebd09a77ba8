#pragma once
#include <QByteArray>
#include <QString>
#include <functional>

// The frame log shows bytes as the program's log does, keys hidden (KeySafeHexDump).
#include "protocol/link/KeyMask.h"

namespace ravset::sim {

// Every frame received and answered, and every input ignored, goes through here.
// The default writes one line to standard error; tests may install their own sink.
void SimLog(const QString &line);
void SetSimLogSink(std::function<void(const QString &)> sink);

} // namespace ravset::sim
