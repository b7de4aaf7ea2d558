/*
 * Turns a host's text into the key it is counted under, by way of its sixteen address bytes.
 */
#include "server/defence/PeerKey.h"

#include "foundation/Platform.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace {

bool isIpv4Mapped(const std::array<uint8_t, 16>& bytes)
{
    static const uint8_t kPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    return std::memcmp(bytes.data(), kPrefix, sizeof kPrefix) == 0;
}

} // namespace

std::string peerKeyOf(const std::string& host)
{
    std::array<uint8_t, 16> bytes{};
    if (!platform::parseIpAddress(host, bytes))
        return host;
    if (isIpv4Mapped(bytes))
        return platform::ipAddressText(bytes);
    // Clearing the low eight bytes makes 2001:db8:0:1::5 and 2001:db8:0:1::9 share the key
    // 2001:db8:0:1::/64.
    std::memset(&bytes[8], 0, 8);
    return platform::ipAddressText(bytes) + "/64";
}
