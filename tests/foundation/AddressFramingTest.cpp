/*
 * Checks that frameDatagram and checkFrame agree on one format: an eight-byte header with the body
 * length in decimal, padded with spaces, then the body. One test frames bodies and reads them
 * back; the other feeds hand-built datagrams to checkFrame and compares the status, the parsed
 * number and the header text.
 */
#include "foundation/AddressFraming.h"

#include <gtest/gtest.h>

#include <string>

TEST(AddressFraming, FramesBodiesEveryReaderAccepts)
{
    struct Case {
        size_t length;
        const char* header;
    };
    const Case cases[] = {{1, "1       "}, {12, "12      "}, {999, "999     "}, {4096, "4096    "}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        const std::string body(c.length, 'b');
        const std::string datagram = frameDatagram(body);
        EXPECT_EQ(datagram.substr(0, 8), c.header);
        const FrameCheck frame = checkFrame(datagram.data(), static_cast<int>(datagram.size()));
        EXPECT_EQ(frame.status, FrameStatus::Ok);
        EXPECT_EQ(frame.body, body);
    }
    // An empty body and one of 4097 bytes, one past the largest length accepted, give an empty
    // string instead of a datagram.
    EXPECT_EQ(frameDatagram(""), "");
    EXPECT_EQ(frameDatagram(std::string(4097, 'b')), "");
}

TEST(AddressFraming, ReadsTheHeaderAsTheReadersDo)
{
    struct Case {
        std::string datagram;
        FrameStatus status;
        int value;
        std::string headerText;
    };
    const std::string body12 = "abcdefghijkl";
    // After leading spaces the number ends at the first non-digit, so "12abc   " gives 12, while a
    // sign is refused with value 0. A number that was read is still reported on failure: 4097 is
    // over the limit, and 11 disagrees with the 12 bytes that follow.
    const Case cases[] = {
        {"  12    " + body12, FrameStatus::Ok, 12, "  12   "},
        {"12abc   " + body12, FrameStatus::Ok, 12, "12abc  "},
        {"0000012 " + body12, FrameStatus::Ok, 12, "0000012"},
        // The eighth byte never counts: "1234567" is read, not "12345678".
        {"00000128" + body12, FrameStatus::Ok, 12, "0000012"},
        {std::string("12\0     ", 8) + body12, FrameStatus::Ok, 12, "12"},
        {"+12     " + body12, FrameStatus::BadHeaderSize, 0, "+12    "},
        {"-12     " + body12, FrameStatus::BadHeaderSize, 0, "-12    "},
        {"4097    " + body12, FrameStatus::BadHeaderSize, 4097, "4097   "},
        {"11      " + body12, FrameStatus::LengthMismatch, 11, "11     "},
        {"12      ", FrameStatus::TooShort, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.datagram);
        const FrameCheck frame = checkFrame(c.datagram.data(), static_cast<int>(c.datagram.size()));
        EXPECT_EQ(frame.status, c.status);
        EXPECT_EQ(frame.headerValue, c.value);
        EXPECT_EQ(frame.headerText, c.headerText);
    }
    // A negative length counts as too short, even with a null pointer.
    EXPECT_EQ(checkFrame(nullptr, -1).status, FrameStatus::TooShort);
}
