#ifndef METRICSTEXT_H
#define METRICSTEXT_H

#include <QByteArray>

class ConsoleModel;

// The gateway's metrics in the Prometheus text format (version 0.0.4): per
// link counters, state, request and cycle time histograms and lag; the
// broker connection; the standard process metrics.
namespace MetricsText {

constexpr const char *kContentType = "text/plain; version=0.0.4; charset=utf-8";

// stream_clients: the console's live streams now open.
QByteArray render(const ConsoleModel &model, int stream_clients);

} // namespace MetricsText

#endif // METRICSTEXT_H
