/*
 * Finds game servers over UDP and reads the object reference each one offers. One host is asked by
 * requestServerIor, the local network by searchLanServers; both send the same framed request, then
 * check the answer's framing and parse its XML into a ServerListEntry. They differ in whom they
 * believe: the first takes an answer from the address it asked, the second from whoever replies
 * until silence, total time or the answer limit ends it. requestServerIorRepeatedly adds retries
 * and a message for the player, and GetNetworkGames runs the broadcast search as a thread and
 * hands over the sorted list.
 */
#include "client/app/ServerDiscovery.h"

#include "client/app/ServerInput.h"
#include "foundation/AddressFraming.h"
#include "foundation/Application.h"
#include "foundation/Datagram.h"
#include "foundation/Log.h"
#include "foundation/Platform.h"
#include "foundation/TextSanitizer.h"

#include <tinyxml.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// A cancellable search waits in slices no longer than this.
constexpr int kWaitSliceMilliseconds = 100;
// An address a player typed, as far as a message repeats it.
constexpr size_t kMaxShownAddressBytes = 100;

// A deadline already passed gives 0, so the waits built on this never get a negative time.
// Fractions are cut off: 0.9 ms left also counts as 0.
int millisecondsUntil(const Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// The first text node among the element's children; null when there is none.
const char* firstText(const TiXmlElement* element)
{
    // Other nodes, such as a comment before the text, are skipped. The text found may still be
    // empty, which parseIorResponse checks for itself.
    for (const TiXmlNode* child = element->FirstChild(); child; child = child->NextSibling()) {
        if (const TiXmlText* text = child->ToText())
            return text->Value();
    }
    return nullptr;
}

// The element's text when its first child is a non-empty text.
bool optionalText(const TiXmlElement* parent, const char* name, std::string& value)
{
    // Stricter than firstText: an element that begins with a comment or a child element counts as
    // absent. The value is left untouched on false, so the caller must test the result before
    // using it.
    const TiXmlElement* const element = parent->FirstChildElement(name);
    const TiXmlNode* const child = element ? element->FirstChild() : nullptr;
    const TiXmlText* const text = child ? child->ToText() : nullptr;
    if (!text || !text->Value() || !*text->Value())
        return false;
    value = text->Value();
    return true;
}

// The XML body of a received datagram; false (logged) when its framing is wrong.
// The two askers word the length mismatch differently.
enum class Asker { OneHost, Broadcast };

// The body is written only when the frame is accepted. Each refusal has its own log line, and the
// asker changes nothing but the wording of one of them.
bool checkAnswer(const char* datagram, int length, Asker asker, std::string& body)
{
    const FrameCheck frame = checkFrame(datagram, length);
    switch (frame.status) {
    case FrameStatus::TooShort:
        // Unlike the other refusals, this one logs the length alone and builds no string from the
        // datagram.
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
                       << (asker == Asker::OneHost ? " bytes, but I've received " : " bytes, but I have received ")
                       << frame.bodyLength << " bytes" << std::endl;
        return false;
    case FrameStatus::Ok:
        break;
    }
    gLog.debug() << "received:" << std::string(datagram, static_cast<size_t>(length)) << std::endl;
    body = frame.body;
    return true;
}

} // namespace

// Succeeds only with a usable IOR; the other fields are optional and keep their former values when
// missing. A refused reference can already have been written to the entry in its cleaned form, so
// callers must go by the result and not by whether entry.ior is filled.
bool parseIorResponse(const std::string& text, ServerListEntry& entry)
{
    TiXmlDocument document;
    document.Parse(text.c_str());
    if (document.Error()) {
        gLog.error() << "Parsing IOR response failed:" << cleanServerText(document.ErrorDesc(), kMaxServerTextBytes)
                     << std::endl;
        return false;
    }
    const TiXmlElement* const response = document.FirstChildElement("QTV_IOR_RESPONSE");
    const TiXmlElement* const ior = response ? response->FirstChildElement("IOR") : nullptr;
    if (ior) {
        // A missing text and an empty one are told apart here for the log; both refuse the answer.
        const char* const value = firstText(ior);
        if (!value) {
            gLog.error() << "IOR tag is empty" << std::endl;
            return false;
        }
        if (!*value) {
            gLog.error() << "Server returned empty IOR" << std::endl;
            return false;
        }
        // Any host on the network may answer: every text is made clean before the list, the
        // fonts or the log see it. A reference is plain ASCII; anything else is no reference.
        entry.ior = cleanServerText(value, kMaxFrameBodySize);
        // The comparison is the test: if cleaning changed the text in any way, the two differ and
        // the answer is refused. A repaired reference would name something other than what the
        // server sent.
        if (entry.ior != value) {
            gLog.error() << "Server returned an IOR that is no plain text" << std::endl;
            return false;
        }
        std::string text;
        if (optionalText(response, "WELCOME", text))
            entry.welcome = cleanServerText(text, kMaxServerTextBytes);
        if (optionalText(response, "MAPDESCRIPTION", text))
            entry.mapDescription = cleanServerText(text, kMaxServerTextBytes);
        std::string count;
        // The count is text from the network: "3" gives 3, and a word without leading digits gives
        // 0.
        if (optionalText(response, "PLAYERCOUNT", count))
            entry.playerCount = std::atoi(count.c_str());
        return true;
    }
    // An ERROR element stands at the top level of the document, beside QTV_IOR_RESPONSE and not
    // inside it. This point is also reached when a response holds no IOR; every path from here
    // returns false and only the log differs.
    const TiXmlElement* const error = document.FirstChildElement("ERROR");
    const char* const errorText = error ? firstText(error) : nullptr;
    if (errorText)
        gLog.error() << "Server response on IOR request: Error: " << cleanServerText(errorText, kMaxServerTextBytes)
                     << std::endl;
    else
        gLog.error() << "Invalid server response for IOR request" << std::endl;
    return false;
}

namespace {

// A UDP socket that is closed on every way out.
class DatagramSocket {
public:
    // A socket that could not be opened raises no error here; the users of this class ask isOpen()
    // before they send.
    DatagramSocket() : mSocket(openDatagramSocket()) {}
    ~DatagramSocket() { closeSocket(mSocket); }
    // A copy would close the same handle a second time, so there is one owner for each socket.
    DatagramSocket(const DatagramSocket&) = delete;
    DatagramSocket& operator=(const DatagramSocket&) = delete;

    bool isOpen() const { return mSocket != kInvalidSocket; }
    SocketHandle handle() const { return mSocket; }

private:
    const SocketHandle mSocket;
};

// The request datagram; false (logged) when the socket cannot take it in time or the
// whole datagram could not be sent.
bool sendRequest(const DatagramSocket& socket, const std::function<int(const std::string&)>& send)
{
    // Anything but 1 ends the attempt, a failed wait as well as a time-out.
    if (waitWritable(socket.handle()) != 1) {
        gLog.warning() << "Socket is not ready for writing for too long" << std::endl;
        return false;
    }
    const std::string request = frameDatagram(iorRequestBody(kVersionText));
    // Compared with the full size, so a partial send and a negative error result both count as
    // failure. The caller supplies the send itself, which lets one host and a broadcast share this
    // code.
    if (send(request) != static_cast<int>(request.size())) {
        gLog.error() << "Did not sent complete data - probably too long" << std::endl;
        return false;
    }
    return true;
}

void logNoAnswer()
{
    gLog.error() << "Socket not ready for reading for too long. Maybe server didn' responded or firewall "
                    "blocked packet?"
                 << std::endl;
}

// The port counts too: an answer from another port of the host that was asked is treated as a
// stranger's.
bool sameAddress(const DatagramAddress& left, const DatagramAddress& right)
{
    return left.host == right.host && left.port == right.port;
}

// Waits until the deadline for a datagram, in slices when the wait may be cancelled.
// 1 readable, 0 time-out or cancelled, -1 error.
int waitForDatagram(SocketHandle socket, const Clock::time_point deadline, const std::function<bool()>& cancelled)
{
    // With 250 ms left and a cancel function, the waits are about 100, 100 and 50 ms, and
    // cancelling is noticed between them. Without one, a single wait covers the whole time.
    for (;;) {
        if (cancelled && cancelled())
            return 0;
        const int left = millisecondsUntil(deadline);
        const int wait = cancelled ? std::min(left, kWaitSliceMilliseconds) : left;
        const int ready = waitReadable(socket, wait);
        // A datagram or an error ends the wait at once. A time-out ends it only if this slice
        // reached the deadline; otherwise the next slice begins.
        if (ready != 0 || wait >= left)
            return ready;
    }
}

// The name of the answering machine, or its dotted address when it has none.
std::string senderName(const DatagramAddress& sender)
{
    // A name server on the network chose the name: it is cleaned as the answers are.
    const std::string name = cleanServerText(reverseLookup(sender), kMaxServerTextBytes);
    return name.empty() ? dottedAddress(sender) : name;
}

} // namespace

// The port is checked before the lookup, so a number out of range costs no name query. The entry
// is emptied here because the overload that otherwise does so is not reached on this path.
bool requestServerIor(ServerListEntry& entry, const std::string& host, int port)
{
    DatagramAddress address;
    if (port < 1 || port > 65535 || !resolveHost(host, address)) {
        entry = ServerListEntry();
        gLog.error() << "Cannot resolve server address " << host << std::endl;
        return false;
    }
    // The range check above guarantees that the port fits into 16 bits.
    address.port = static_cast<uint16_t>(port);
    return requestServerIor(entry, host, address);
}

// Makes a single attempt with a socket of its own, so a late answer to an earlier attempt does not
// arrive here. The host text is not looked up again; it is just stored in the entry.
bool requestServerIor(ServerListEntry& entry, const std::string& host, const DatagramAddress& address)
{
    // Cleared before anything can fail, so that no field of an earlier answer survives a failed
    // request.
    entry = ServerListEntry();
    const DatagramSocket socket;
    if (!socket.isOpen()) {
        gLog.error() << "Cannot create socket!" << std::endl;
        return false;
    }
    const auto send = [&](const std::string& request) {
        return sendDatagramTo(socket.handle(), request.data(), request.size(), address);
    };
    if (!sendRequest(socket, send))
        return false;

    // Anyone can send to our port; only the host asked may answer. Others are skipped and
    // the wait goes on for the time left.
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kIorAnswerWaitMilliseconds);
    // One byte more than the largest datagram, so that a zero still follows a full one.
    std::vector<char> buffer(kMaxDatagramSize + 1, '\0');
    int received = -1;
    for (;;) {
        // The deadline was fixed before the loop: each ignored datagram uses up part of the wait
        // and none extends it. If 200 ms have gone by on strangers, only the remainder is waited
        // for.
        if (waitReadable(socket.handle(), millisecondsUntil(deadline)) != 1) {
            logNoAnswer();
            return false;
        }
        // Zeroed for each receive, or a short answer could be followed by the rest of a longer one
        // that was skipped.
        std::fill(buffer.begin(), buffer.end(), '\0');
        DatagramAddress sender;
        received = receiveDatagram(socket.handle(), buffer.data(), sender);
        // A failed receive that names no sender is this socket's own error.
        const bool noSender = sender.host == 0 && sender.port == 0;
        // A failed receive that names the asked host also ends the loop, since the addresses
        // match; one that names somebody else is skipped like any other stranger's datagram.
        if (sameAddress(sender, address) || (received < 0 && noSender))
            break;
        gLog.debug() << "Ignoring an answer from " << dottedAddress(sender) << ":" << sender.port
                     << " to a request sent to " << dottedAddress(address) << ":" << address.port << std::endl;
    }
    std::string body;
    if (!checkAnswer(buffer.data(), received, Asker::OneHost, body))
        return false;
    const bool parsed = parseIorResponse(body, entry);
    // The list shows the host as the caller wrote it, not the resolved address. It is set even
    // when parsing failed.
    entry.host = host;
    return parsed;
}

// The name is looked up once and each try reuses the address. Cancelling returns false without
// writing a problem text, so a caller that needs to tell it from a failure must look at its own
// cancel state.
bool requestServerIorRepeatedly(ServerListEntry& entry, const std::string& host, int port, int attempts,
                                int sleepMilliseconds, const std::function<bool()>& cancelled, std::string* problem)
{
    // The problem text is optional; returning false from here lets each failure be a single return
    // statement.
    const auto failed = [&](const std::string& why) {
        if (problem)
            *problem = why;
        return false;
    };
    entry = ServerListEntry();
    DatagramAddress address;
    const bool resolved = port >= 1 && port <= 65535 && resolveHost(host, address);
    // A port out of range is cut down by this cast, but then resolved is false and the address is
    // never used.
    address.port = static_cast<uint16_t>(port);
    for (int attempt = 1; attempt <= attempts; ++attempt) {
        // Asked before each try only: a try under way first runs to its own answer or time-out.
        if (cancelled && cancelled())
            return false;
        gLog.info() << "Connecting to server " << host << ":" << port << "; try " << attempt << " of " << attempts
                    << std::endl;
        // A name that cannot be looked up will not be found by asking again.
        if (!resolved) {
            gLog.error() << "Cannot resolve server address " << host << std::endl;
            return failed("Cannot find the host " + sanitizeText(host, kMaxShownAddressBytes) + ".");
        }
        if (requestServerIor(entry, host, address))
            return true;
        platform::sleepMilliseconds(std::max(0, sleepMilliseconds));
    }
    // Also reached without any try when attempts is zero or negative.
    return failed("No answer from " + sanitizeText(host, kMaxShownAddressBytes) + ":" + std::to_string(port) + ".");
}

// Host and port are written only on success. Without a colon the port keeps the value the caller
// put in, which serves as the default: "play" changes just the host, "play:5000" changes both.
bool splitServerAddress(const std::string& text, std::string& host, long& port, std::string& problem)
{
    // Messages repeat this cleaned and shortened form, while the parsing works on the text as
    // typed.
    const std::string shown = sanitizeText(text, kMaxShownAddressBytes);
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) {
        problem = "No server address given.";
        return false;
    }
    // At least one character is neither blank nor tab here, so the search from the end finds one
    // too. Blanks inside the address are kept.
    const std::string address = text.substr(first, text.find_last_not_of(" \t") - first + 1);
    const size_t colon = address.find(':');
    if (colon == std::string::npos) {
        host = address;
        return true;
    }
    // This also refuses IPv6 addresses written out in full, as they contain several colons.
    if (address.find(':', colon + 1) != std::string::npos) {
        problem = "The address " + shown + " has more than one colon; give HOST or HOST:PORT.";
        return false;
    }
    const std::string portText = address.substr(colon + 1);
    if (colon == 0) {
        problem = "The address " + shown + " has no host before its port.";
        return false;
    }
    // Decimal digits only: a port is never read in octal or hexadecimal.
    const bool digits = !portText.empty() && portText.size() <= 5 &&
                        portText.find_first_not_of("0123456789") == std::string::npos;
    // Five digits at most keep std::stol within range, so it cannot throw. Text that is no plain
    // number becomes 0 and fails the same range check: "play:" and "play:x1" give 0, "play:70000"
    // gives 70000, and all three are refused.
    const long number = digits ? std::stol(portText) : 0;
    if (number < 1 || number > 65535) {
        problem = "The port of the address " + shown + " is no number from 1 to 65535.";
        return false;
    }
    host = address.substr(0, colon);
    port = number;
    return true;
}

// Returns what was found so far whichever way the search ends, so an empty list may mean a failed
// socket, a cancel or no server. Answers are not compared with each other: a host that answers
// twice is listed twice.
std::vector<ServerListEntry> searchLanServers(int port, const LanSearchLimits& limits,
                                              const std::function<bool()>& cancelled)
{
    std::vector<ServerListEntry> found;
    const DatagramSocket socket;
    if (!socket.isOpen()) {
        gLog.error() << "Cannot create socket!" << std::endl;
        return found;
    }
    if (enableBroadcast(socket.handle()) != 0) {
        gLog.warning() << "Socket could not be set to send broadcast data" << std::endl;
        return found;
    }
    const auto send = [&](const std::string& request) {
        return broadcastDatagram(socket.handle(), request.data(), request.size(), port);
    };
    if (!sendRequest(socket, send))
        return found;

    // The bound for the whole search; a negative limit counts as zero.
    const Clock::time_point end = Clock::now() + std::chrono::milliseconds(std::max(0, limits.totalMilliseconds));
    std::vector<char> buffer(kMaxDatagramSize + 1, '\0');
    while (found.size() < limits.maxAnswers) {
        // The silence is measured afresh after each datagram, even a useless one. With 500 ms of
        // silence and 2000 ms in total, a datagram at 400 ms moves the end of silence to 900 ms,
        // and one at 1800 ms leaves just the 200 ms up to the total.
        const Clock::time_point silenceEnd = Clock::now() + std::chrono::milliseconds(std::max(0, limits.silenceMilliseconds));
        if (waitForDatagram(socket.handle(), std::min(silenceEnd, end), cancelled) != 1)
            break;
        ServerListEntry entry;
        std::fill(buffer.begin(), buffer.end(), '\0');
        DatagramAddress sender;
        const int received = receiveDatagram(socket.handle(), buffer.data(), sender);
        std::string body;
        // A malformed answer is passed over and does not count towards maxAnswers; one bad
        // responder does not end the search for the others.
        if (!checkAnswer(buffer.data(), received, Asker::Broadcast, body) || !parseIorResponse(body, entry))
            continue;
        // Set after the answer has passed, so the reverse lookup is not spent on datagrams that
        // are thrown away.
        entry.host = senderName(sender);
        found.push_back(entry);
    }
    return found;
}

GetNetworkGames::GetNetworkGames(HandOver handOver, const LanSearchLimits& limits)
    : mHandOver(std::move(handOver)), mLimits(limits)
{
}

// Stops the search before the members go, since run() reads the limits and calls the hand-over
// through this object.
GetNetworkGames::~GetNetworkGames()
{
    if (isStarted())
        stop();
}

// False while a search is running, which then goes on undisturbed with its own port; otherwise the
// result tells whether the new thread could be started.
bool GetNetworkGames::startSearch(int port)
{
    if (isRunning())
        return false;
    // tryStart joins a search that has ended before it starts the next, so mPort is not
    // read by a thread while it is written here.
    if (isStarted())
        stop();
    mPort = port;
    return tryStart();
}

int GetNetworkGames::run()
{
    // The stop request serves as the cancel function, so the wait for answers notices it within
    // about one slice.
    std::vector<ServerListEntry> found = searchLanServers(mPort, mLimits, [this] { return stopRequested(); });
    // Ordering by reference makes the list independent of which server answered first; entries
    // with equal references keep their order of arrival.
    std::stable_sort(found.begin(), found.end(),
                     [](const ServerListEntry& left, const ServerListEntry& right) { return left.ior < right.ior; });
    // Called from within run(), so the receiver of the list must expect it on the search's thread.
    // It is also called after a stop, with whatever was found until then, and with an empty list
    // when nothing was.
    mHandOver(found);
    return 0;
}
