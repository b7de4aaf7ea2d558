#include "foundation/AddressFraming.h"

namespace {

// The eighth header byte is never part of the number: a reader puts its terminating zero
// there, so seven digits are all a header can hold.
constexpr size_t kHeaderDigits = kFrameHeaderSize - 1;

std::string headerText(const char* datagram)
{
    size_t end = 0;
    while (end < kHeaderDigits && datagram[end] != '\0')
        ++end;
    return std::string(datagram, end);
}

// Leading blanks are skipped and the number ends at the first byte that is not a digit;
// no digits read as 0, which no valid header holds. A sign is not accepted.
int headerValue(const std::string& text)
{
    size_t at = 0;
    while (at < text.size() && text[at] == ' ')
        ++at;
    int value = 0;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at)
        value = value * 10 + (text[at] - '0');
    return value;
}

} // namespace

std::string frameDatagram(const std::string& body)
{
    if (body.empty() || body.size() > kMaxFrameBodySize)
        return std::string();
    std::string header = std::to_string(body.size());
    header.resize(kFrameHeaderSize, ' ');
    return header + body;
}

std::string iorRequestBody(const std::string& version)
{
    return "<?xml version=\"1.0\" ?><QTV_IOR_REQUEST><VERSION>" + version + "</VERSION></QTV_IOR_REQUEST>";
}

FrameCheck checkFrame(const char* datagram, int length)
{
    FrameCheck check;
    if (length <= static_cast<int>(kFrameHeaderSize)) {
        check.status = FrameStatus::TooShort;
        return check;
    }
    check.headerText = headerText(datagram);
    check.headerValue = headerValue(check.headerText);
    check.bodyLength = length - static_cast<int>(kFrameHeaderSize);
    if (check.headerValue < 1 || check.headerValue > static_cast<int>(kMaxFrameBodySize)) {
        check.status = FrameStatus::BadHeaderSize;
        return check;
    }
    if (check.bodyLength != check.headerValue) {
        check.status = FrameStatus::LengthMismatch;
        return check;
    }
    check.status = FrameStatus::Ok;
    check.body.assign(datagram + kFrameHeaderSize, static_cast<size_t>(check.bodyLength));
    return check;
}
