#include "support/GiopMessages.h"

#include <arpa/inet.h>

#include <cstring>

namespace testsupport {

namespace {

IiopAddress iiopAddressOf(CdrReader& reference)
{
    reference.string();
    const uint32_t profiles = reference.ulong();
    IiopAddress address;
    for (uint32_t index = 0; index < profiles && !reference.failed(); ++index) {
        const uint32_t tag = reference.ulong();
        const std::string body = reference.octets();
        if (tag != 0 || !address.host.empty())
            continue;
        CdrReader profile = CdrReader::encapsulation(body);
        profile.octet();
        profile.octet();
        address.host = profile.string();
        address.port = profile.ushort();
        address.objectKey = profile.octets();
    }
    return address;
}

CdrReader stringifiedReference(const std::string& ior, std::string& bytes)
{
    for (size_t index = 4; index + 1 < ior.size(); index += 2)
        bytes.push_back(static_cast<char>(std::stoi(ior.substr(index, 2), nullptr, 16)));
    return CdrReader::encapsulation(bytes);
}

} // namespace

std::string objectKeyOf(CdrReader& reference)
{
    return iiopAddressOf(reference).objectKey;
}

std::string objectKeyOf(const std::string& ior)
{
    return iiopAddressOf(ior).objectKey;
}

IiopAddress iiopAddressOf(const std::string& ior)
{
    std::string bytes;
    CdrReader reader = stringifiedReference(ior, bytes);
    return iiopAddressOf(reader);
}

CdrWriter beginMessage(uint8_t type)
{
    CdrWriter message;
    message.bytes() = std::string{'G', 'I', 'O', 'P', 1, 2, 1, static_cast<char>(type), 0, 0, 0, 0};
    return message;
}

std::string finish(CdrWriter message)
{
    std::string& bytes = message.bytes();
    const uint32_t size = static_cast<uint32_t>(bytes.size() - 12);
    std::memcpy(&bytes[8], &size, 4);
    return bytes;
}

CdrWriter beginRequest(uint32_t requestId, const std::string& objectKey, const std::string& operation,
                       const std::vector<std::pair<uint32_t, std::string>>& contexts)
{
    CdrWriter message = beginMessage(kRequest);
    message.ulong(requestId);
    message.octet(3);
    message.octet(0);
    message.octet(0);
    message.octet(0);
    message.ushort(0);
    message.octets(objectKey);
    message.string(operation);
    message.ulong(static_cast<uint32_t>(contexts.size()));
    for (const auto& context : contexts) {
        message.ulong(context.first);
        message.octets(context.second);
    }
    return message;
}

void writeJoinArguments(CdrWriter& request, const std::string& playerName, const IiopAddress& client,
                        const std::vector<std::pair<uint32_t, std::string>>& components)
{
    request.align(8);
    request.string(playerName);
    request.string("IDL:Client:1.0");
    request.ulong(1);
    request.ulong(0);
    CdrWriter profile = CdrWriter::encapsulation();
    profile.octet(1);
    profile.octet(2);
    profile.string(client.host);
    profile.ushort(client.port);
    profile.octets(client.objectKey);
    profile.ulong(static_cast<uint32_t>(components.size()));
    for (const auto& component : components) {
        profile.ulong(component.first);
        profile.octets(component.second);
    }
    request.octets(profile.bytes());
}

std::string connectRequest(uint32_t requestId, const std::string& connectorKey, const std::string& name,
                           const std::string& source, uint16_t listenPort, bool offerCallbacks)
{
    CdrWriter listenPoint = CdrWriter::encapsulation();
    listenPoint.ulong(1);
    listenPoint.string(source);
    listenPoint.ushort(listenPort);
    std::vector<std::pair<uint32_t, std::string>> contexts;
    if (offerCallbacks)
        contexts.emplace_back(kBiDirIiopContext, listenPoint.bytes());
    CdrWriter request = beginRequest(requestId, connectorKey, "connect", contexts);
    writeJoinArguments(request, name, {source, listenPort, "client"});
    return finish(request);
}

bool takeMessage(std::string& input, std::string& message)
{
    if (input.size() < 12)
        return false;
    uint32_t size = 0;
    std::memcpy(&size, &input[8], 4);
    if ((input[6] & 1) == 0)
        size = ntohl(size);
    if (input.size() < 12 + static_cast<size_t>(size))
        return false;
    message = input.substr(0, 12 + static_cast<size_t>(size));
    input.erase(0, 12 + static_cast<size_t>(size));
    return true;
}

} // namespace testsupport
