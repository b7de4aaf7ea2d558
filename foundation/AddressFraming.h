#pragma once

#include <cstddef>
#include <string>

// The framing of the address exchange, shared by the server that answers and the client
// that asks: an 8-byte header holding the body's length in decimal, written from the first
// byte and padded with blanks (no terminating zero), then the XML body itself.

constexpr size_t kFrameHeaderSize = 8;
constexpr size_t kMaxFrameBodySize = 4096;

// The header and the body; empty for a body no reader accepts (empty or over 4096 bytes).
std::string frameDatagram(const std::string& body);

// The request a client sends, for its protocol version.
std::string iorRequestBody(const std::string& version);

enum class FrameStatus {
    Ok,
    // 8 bytes or fewer, or a failed receive (negative length).
    TooShort,
    // The header's value lies outside 1..4096.
    BadHeaderSize,
    // The header's value disagrees with the bytes that follow it.
    LengthMismatch,
};

// What a reader learns from one received datagram; each side logs the failures in its own words.
struct FrameCheck {
    FrameStatus status = FrameStatus::TooShort;
    // The header's first seven bytes, up to a zero byte.
    std::string headerText;
    int headerValue = 0;
    // The bytes after the header, as received.
    int bodyLength = 0;
    // Set only when status is Ok.
    std::string body;
};

// Checks the datagram of length bytes (the receive's result, so possibly negative).
FrameCheck checkFrame(const char* datagram, int length);
