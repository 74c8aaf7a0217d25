/*
 * Turns the signal-driven reader into a blocking call: the two handlers record the outcome in
 * locals, the waiting loop keeps events running until there is an outcome or a stop, and the
 * outcome is then returned or thrown.
 */
#include "station/StationReadings.h"

#include "devices/VoltageReader.h"

namespace {
constexpr int kRunReadings = 10;
}  // namespace

std::optional<std::vector<float>> DeviceReadings::Read(const DeviceSetting& device, MeasurementKind kind,
                                                       const StopRequested& stopped) {
    VoltageReader reader;
    std::optional<std::vector<float>> voltages;
    QString failure;
    bool ended = false;
    QObject::connect(&reader, &VoltageReader::Finished, [&](const QVector<float>& read) {
        voltages.emplace(read.begin(), read.end());
        ended = true;
    });
    QObject::connect(&reader, &VoltageReader::Failed, [&](const QString& reason) {
        failure = reason;
        ended = true;
    });
    reader.Start(device, kRunReadings,
                 kind == MeasurementKind::Sediment ? VoltageCheck::Sediment() : VoltageCheck::WaterTemp());
    // The reader's own deadlines end every request; the loop only has to
    // look often enough for the end or a stop.
    const StopRequested endedOrStopped = [&] { return ended || stopped(); };
    while (!endedOrStopped())
        RunEventsFor(100, endedOrStopped);
    // Tests ended and not stopped(), so a result that arrived together with a stop is still
    // delivered. Without a result the request is cancelled first, as the handlers write into this
    // call's locals.
    if (!ended) {
        reader.Cancel();
        return std::nullopt;
    }
    if (!failure.isEmpty())
        throw DeviceError(failure);
    return voltages;
}
