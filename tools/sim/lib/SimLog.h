#pragma once
#include <QString>
#include <functional>

namespace ravset::sim {

// Every frame received and answered, and every input ignored, goes through here.
// The default writes one line to standard error; tests may install their own sink.
void SimLog(const QString &line);
void SetSimLogSink(std::function<void(const QString &)> sink);

} // namespace ravset::sim
