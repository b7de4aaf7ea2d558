/*
 * Runs peerKeyOf() over a table of hosts: IPv4 stays whole, IPv4 mapped into IPv6 becomes plain
 * IPv4, other IPv6 is cut to its lower-case /64, and text that is no address comes back unchanged.
 */
#include "server/defence/PeerKey.h"

#include <gtest/gtest.h>

TEST(PeerKey, AnIpv4AddressIsItsOwnPeerAndAnIpv6OneCountsByItsSlash64)
{
    struct Case {
        const char* host;
        const char* key;
    };
    const Case cases[] = {
        {"127.0.0.2", "127.0.0.2"},
        {"::ffff:10.0.0.7", "10.0.0.7"},
        {"::ffff:a00:7", "10.0.0.7"},
        {"2001:db8:0:1::5", "2001:db8:0:1::/64"},
        {"2001:db8:0:1:ffff:ffff:ffff:ffff", "2001:db8:0:1::/64"},
        {"2001:DB8:0:2::1", "2001:db8:0:2::/64"},
        {"::1", "::/64"},
        {"fe80::1%lo", "fe80::/64"},
        {"", ""},
        {"not an address", "not an address"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.key, peerKeyOf(c.host)) << c.host;
}
