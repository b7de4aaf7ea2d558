#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

// GIOP 1.2 as the tests' attacks speak it themselves, over plain sockets: what an ORB of their
// own would not send (many connections of one process, requests at full speed, half a join).

// Little-endian CDR, aligned from the start of what is being written: a whole GIOP message,
// or an encapsulation.
class CdrWriter {
public:
    // An encapsulation begins with its byte order.
    static CdrWriter encapsulation()
    {
        CdrWriter writer;
        writer.octet(1);
        return writer;
    }

    void align(size_t boundary)
    {
        while (mBytes.size() % boundary != 0)
            mBytes.push_back('\0');
    }
    void octet(uint8_t value) { mBytes.push_back(static_cast<char>(value)); }
    void ushort(uint16_t value)
    {
        align(2);
        mBytes.append(reinterpret_cast<const char*>(&value), 2);
    }
    void ulong(uint32_t value)
    {
        align(4);
        mBytes.append(reinterpret_cast<const char*>(&value), 4);
    }
    void string(const std::string& text)
    {
        ulong(static_cast<uint32_t>(text.size() + 1));
        mBytes.append(text);
        mBytes.push_back('\0');
    }
    void octets(const std::string& bytes)
    {
        ulong(static_cast<uint32_t>(bytes.size()));
        mBytes.append(bytes);
    }
    const std::string& bytes() const { return mBytes; }
    std::string& bytes() { return mBytes; }

private:
    std::string mBytes;
};

// Reads CDR of either byte order, aligned from the start of the buffer it is given. A read past
// the end sets the failed flag and gives zeros.
class CdrReader {
public:
    CdrReader(const std::string& bytes, size_t position, bool littleEndian)
        : mBytes(bytes), mPosition(position), mLittle(littleEndian)
    {
    }
    // Reads an encapsulation's byte order and then its content.
    static CdrReader encapsulation(const std::string& bytes)
    {
        CdrReader reader(bytes, 0, true);
        reader.mLittle = reader.octet() != 0;
        return reader;
    }

    uint8_t octet()
    {
        if (!need(1))
            return 0;
        return static_cast<uint8_t>(mBytes[mPosition++]);
    }
    uint16_t ushort() { return static_cast<uint16_t>(number(2)); }
    uint32_t ulong() { return static_cast<uint32_t>(number(4)); }
    std::string string()
    {
        const uint32_t length = ulong();
        if (length == 0 || !need(length))
            return std::string();
        const std::string text = mBytes.substr(mPosition, length - 1);
        mPosition += length;
        return text;
    }
    std::string octets()
    {
        const uint32_t length = ulong();
        if (!need(length))
            return std::string();
        const std::string bytes = mBytes.substr(mPosition, length);
        mPosition += length;
        return bytes;
    }
    void align(size_t boundary)
    {
        while (mPosition % boundary != 0)
            ++mPosition;
    }
    void skipServiceContexts()
    {
        const uint32_t count = ulong();
        for (uint32_t index = 0; index < count && !mFailed; ++index) {
            ulong();
            octets();
        }
    }
    bool failed() const { return mFailed; }

private:
    bool need(size_t count)
    {
        if (mPosition + count <= mBytes.size())
            return true;
        mFailed = true;
        return false;
    }
    uint64_t number(size_t size)
    {
        align(size);
        if (!need(size))
            return 0;
        uint64_t value = 0;
        for (size_t index = 0; index < size; ++index) {
            const uint64_t byte = static_cast<uint8_t>(mBytes[mPosition + index]);
            value |= mLittle ? byte << (8 * index) : byte << (8 * (size - 1 - index));
        }
        mPosition += size;
        return value;
    }

    const std::string& mBytes;
    size_t mPosition;
    bool mLittle;
    bool mFailed = false;
};

constexpr uint8_t kRequest = 0;
constexpr uint8_t kReply = 1;
constexpr uint8_t kLocateRequest = 3;
constexpr uint8_t kLocateReply = 4;
constexpr uint8_t kCloseConnection = 5;
constexpr uint8_t kFragment = 7;
constexpr uint8_t kMoreFragments = 2;
constexpr uint32_t kBiDirIiopContext = 5;

// The object key of an object reference's IIOP profile; empty when it has none.
std::string objectKeyOf(CdrReader& reference);
// The object key of a stringified reference ("IOR:" and hexadecimal digits).
std::string objectKeyOf(const std::string& ior);

// Where a stringified reference's first IIOP profile points; an empty host when it has none.
struct IiopAddress {
    std::string host;
    uint16_t port = 0;
    std::string objectKey;
};
IiopAddress iiopAddressOf(const std::string& ior);

// A GIOP 1.2 message in little-endian order: the header, with the size filled in by finish.
CdrWriter beginMessage(uint8_t type);
std::string finish(CdrWriter message);
// A two-way request to the object; the body is written after it, aligned to 8.
CdrWriter beginRequest(uint32_t requestId, const std::string& objectKey, const std::string& operation,
                       const std::vector<std::pair<uint32_t, std::string>>& contexts = {});

// The arguments of a connect call, after its request header: the player's name, then a Client
// reference with one IIOP 1.2 profile that points at the address and carries the components.
void writeJoinArguments(CdrWriter& request, const std::string& playerName, const IiopAddress& client,
                        const std::vector<std::pair<uint32_t, std::string>>& components = {});
// Connector::connect as a joiner named name sends it, with a Client reference naming the point
// source:listenPort, where nothing listens. With offerCallbacks the connection is offered for
// callbacks (bidirectional GIOP) with that listen point, so that the server can reach the
// Client back over it; without, the server could reach the Client only over a connection of
// its own.
std::string connectRequest(uint32_t requestId, const std::string& connectorKey, const std::string& name,
                           const std::string& source, uint16_t listenPort, bool offerCallbacks = true);

// Takes the first whole message (of either byte order) off what was read; false while none is
// whole.
bool takeMessage(std::string& input, std::string& message);

} // namespace testsupport
