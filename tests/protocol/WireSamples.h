#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "protocol/RemoteInterfaces.h"

// Messages and calls that both ends of the loopback test build from the same code, and a
// text form of them that shows every float and double by its bits, so "unchanged" means
// bit for bit (negative zero, infinities and NaN payloads included).
namespace wire_samples {

struct StateSample {
    const char* description;
    NETGameState (*build)();
};
const std::vector<StateSample>& gameStates();

std::string describe(const NETGameState& state);
std::string describeInput(int32_t button, bool pressed, double yaw, double pitch);
std::string describeYawPitch(double yaw, double pitch);

} // namespace wire_samples
