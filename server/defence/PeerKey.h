#pragma once

#include <string>

// What counts as one peer wherever the server counts by address: an IPv4 address is a peer of
// its own, also when written as an IPv4-mapped IPv6 address; an IPv6 address counts by its
// /64, the block one machine or one site is handed, written as the prefix
// ("2001:db8:0:1::/64"). Anything else (an empty text, a name) is its own key as written.
std::string peerKeyOf(const std::string& host);
