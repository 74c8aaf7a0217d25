#pragma once

#include "calc/MeasurementRun.h"
#include "devices/DeviceSetting.h"
#include "station/StationClock.h"

#include <optional>
#include <vector>

// A run's ten voltages for the station: from the device, or whatever a
// test puts in its place.
class StationReadings {
public:
    virtual ~StationReadings() = default;
    // The voltages; none when a stop was asked for on the way (the run is
    // then abandoned whole). Throws DeviceError with the reason when the
    // device failed after its retries.
    virtual std::optional<std::vector<float>> Read(const DeviceSetting& device, MeasurementKind kind,
                                                   const StopRequested& stopped) = 0;
};

// From the device, as `measure` reads it, on the caller's event loop.
class DeviceReadings : public StationReadings {
public:
    std::optional<std::vector<float>> Read(const DeviceSetting& device, MeasurementKind kind,
                                           const StopRequested& stopped) override;
};
