#include "client/app/ServerDiscovery.h"

#include "foundation/AddressFraming.h"
#include "foundation/Application.h"
#include "foundation/Datagram.h"
#include "foundation/Log.h"

#include <tinyxml.h>

#include <cstdlib>
#include <vector>

namespace {

constexpr int kAnswerWaitMilliseconds = 1000;

// The first text node among the element's children; null when there is none.
const char* firstText(const TiXmlElement* element)
{
    for (const TiXmlNode* child = element->FirstChild(); child; child = child->NextSibling()) {
        if (const TiXmlText* text = child->ToText())
            return text->Value();
    }
    return nullptr;
}

// The element's text when its first child is a non-empty text.
bool optionalText(const TiXmlElement* parent, const char* name, std::string& value)
{
    const TiXmlElement* const element = parent->FirstChildElement(name);
    const TiXmlNode* const child = element ? element->FirstChild() : nullptr;
    const TiXmlText* const text = child ? child->ToText() : nullptr;
    if (!text || !text->Value() || !*text->Value())
        return false;
    value = text->Value();
    return true;
}

// The XML body of a received datagram; false (logged) when its framing is wrong.
bool checkAnswer(const char* datagram, int length, std::string& body)
{
    const FrameCheck frame = checkFrame(datagram, length);
    switch (frame.status) {
    case FrameStatus::TooShort:
        gLog.warning() << "Bad data size - received only " << length << " bytes" << std::endl;
        return false;
    case FrameStatus::BadHeaderSize:
        gLog.debug() << "received:" << std::string(datagram, static_cast<size_t>(length)) << std::endl;
        gLog.warning() << "Bad header size - received " << frame.headerText << " value (interpreted as: "
                       << frame.headerValue << " )" << std::endl;
        return false;
    case FrameStatus::LengthMismatch:
        gLog.debug() << "received:" << std::string(datagram, static_cast<size_t>(length)) << std::endl;
        gLog.warning() << "Invalid request - bad header data size. Header reports " << frame.headerValue
                       << " bytes, but I've received " << frame.bodyLength << " bytes" << std::endl;
        return false;
    case FrameStatus::Ok:
        break;
    }
    gLog.debug() << "received:" << std::string(datagram, static_cast<size_t>(length)) << std::endl;
    body = frame.body;
    return true;
}

} // namespace

bool parseIorResponse(const std::string& text, ServerListEntry& entry)
{
    TiXmlDocument document;
    document.Parse(text.c_str());
    if (document.Error()) {
        gLog.error() << "Parsing IOR response failed:" << document.ErrorDesc() << std::endl;
        return false;
    }
    const TiXmlElement* const response = document.FirstChildElement("QTV_IOR_RESPONSE");
    const TiXmlElement* const ior = response ? response->FirstChildElement("IOR") : nullptr;
    if (ior) {
        const char* const value = firstText(ior);
        if (!value) {
            gLog.error() << "IOR tag is empty" << std::endl;
            return false;
        }
        if (!*value) {
            gLog.error() << "Server returned empty IOR" << std::endl;
            return false;
        }
        entry.ior = value;
        optionalText(response, "WELCOME", entry.welcome);
        optionalText(response, "MAPDESCRIPTION", entry.mapDescription);
        std::string count;
        if (optionalText(response, "PLAYERCOUNT", count))
            entry.playerCount = std::atoi(count.c_str());
        return true;
    }
    const TiXmlElement* const error = document.FirstChildElement("ERROR");
    const char* const errorText = error ? firstText(error) : nullptr;
    if (errorText)
        gLog.error() << "Server response on IOR request: Error: " << errorText << std::endl;
    else
        gLog.error() << "Invalid server response for IOR request" << std::endl;
    return false;
}

bool requestServerIor(ServerListEntry& entry, const std::string& host, int port)
{
    entry = ServerListEntry();
    const SocketHandle socket = openDatagramSocket();
    if (socket == kInvalidSocket) {
        gLog.error() << "Cannot create socket!" << std::endl;
        return false;
    }
    if (waitWritable(socket) != 1) {
        gLog.warning() << "Socket is not ready for writing for too long" << std::endl;
        closeSocket(socket);
        return false;
    }
    const std::string request = frameDatagram(iorRequestBody(kVersionText));
    if (sendDatagram(socket, request.data(), request.size(), host, port) != static_cast<int>(request.size())) {
        gLog.error() << "Did not sent complete data - probably too long" << std::endl;
        closeSocket(socket);
        return false;
    }
    if (waitReadable(socket, kAnswerWaitMilliseconds) != 1) {
        gLog.error() << "Socket not ready for reading for too long. Maybe server didn' responded or firewall "
                        "blocked packet?"
                     << std::endl;
        closeSocket(socket);
        return false;
    }
    std::vector<char> buffer(kMaxDatagramSize + 1, '\0');
    DatagramAddress sender;
    const int received = receiveDatagram(socket, buffer.data(), sender);
    closeSocket(socket);
    std::string body;
    if (!checkAnswer(buffer.data(), received, body))
        return false;
    const bool parsed = parseIorResponse(body, entry);
    entry.host = host;
    return parsed;
}
