/*
 * Answers datagrams that ask for the server's IOR with an XML text holding it, the welcome text,
 * the map description and the player count. The run loop takes one datagram at a time and checks
 * its frame, then the answering limits, then its XML, before it sends a framed answer. Datagrams
 * that are badly framed, over a limit or themselves answers get no reply, while a well-framed
 * request with bad content gets an error text. The map description and player count change while
 * the service runs, so the mutex guards them.
 */
#include "server/IORTransferServer.h"

#include "foundation/AddressFraming.h"
#include "foundation/Application.h"
#include "foundation/Log.h"
#include "foundation/Platform.h"
#include "foundation/Settings.h"

#include <tinyxml.h>

#include <algorithm>
#include <cstdint>

namespace {

const char* const kXmlDeclaration = "<?xml version=\"1.0\" ?>";

// Bad datagrams of one cause from one source are logged once in this many milliseconds.
constexpr int64_t kBadDatagramReportIntervalMs = 10000;

// The welcome text and the map name come from the operator and from map files; escaped, they
// can hold any character and still leave the answer readable XML. Readers decode the
// entities, so a plain text arrives unchanged.
std::string escapeXmlText(const std::string& text)
{
    std::string escaped;
    escaped.reserve(text.size());
    // One pass over the original characters, so the ampersand of an inserted entity is not escaped
    // again: the three characters of R&D become seven. Quotes stay as they are, which suits text
    // between tags but not attribute values.
    for (const char c : text) {
        switch (c) {
        case '&':
            escaped += "&amp;";
            break;
        case '<':
            escaped += "&lt;";
            break;
        case '>':
            escaped += "&gt;";
            break;
        default:
            escaped += c;
        }
    }
    return escaped;
}

// The message is escaped because a parser's description or a version text may hold characters that
// would break the answer's XML.
std::string errorAnswer(const std::string& message)
{
    return std::string(kXmlDeclaration) + "<ERROR>" + escapeXmlText(message) + "</ERROR>";
}

// Only the text is escaped; the name goes in unchanged and has to be a valid tag name already.
std::string element(const char* name, const std::string& text)
{
    return std::string("<") + name + ">" + escapeXmlText(text) + "</" + name + ">";
}

const TiXmlText* firstTextChild(const TiXmlElement& parent)
{
    // Walks past children that are not text, such as an XML comment standing before the version
    // number. Null means that the element holds no text at all.
    for (const TiXmlNode* child = parent.FirstChild(); child; child = child->NextSibling()) {
        if (const TiXmlText* text = child->ToText())
            return text;
    }
    return nullptr;
}

} // namespace

// The limits and the loopback choice are read from the settings once, here, so a later change of a
// setting does not reach this object. No socket is opened until run.
IORTransferServer::IORTransferServer(uint16_t port, const std::string& ior, const std::string& welcome)
    : mIor(ior), mVersion(kVersionText), mWelcome(welcome), mPort(port),
      mAnswersPerSource(gSettings.getFloat("network_address_answers_burst"),
                        gSettings.getFloat("network_address_answers_per_second")),
      mAnswersInAll(gSettings.getFloat("network_address_answers_in_all_per_second"),
                    gSettings.getFloat("network_address_answers_kept_for_retries")),
      mBadDatagramReports(kBadDatagramReportIntervalMs), mLoopbackOnly(gSettings.getBool("server_single_player"))
{
}

IORTransferServer::~IORTransferServer() = default;

void IORTransferServer::publish(int playerCount, const std::string& mapDescription)
{
    // Both values change under one lock, so an answer cannot pair the new player count with the
    // previous map.
    MutexLock lock(mMutex);
    mPlayerCount = playerCount;
    mMapDescription = mapDescription;
}

int IORTransferServer::run()
{
    gLog.info() << "Starting IOR transmission thread" << std::endl;
    gLog.info() << "On port " << mPort << " with IOR " << mIor << std::endl;
    openSocket();

    // One byte more than the largest datagram, so the body always ends in a zero byte.
    std::vector<char> buffer(kMaxDatagramSize + 1);
    while (!stopRequested()) {
        // The wait is bounded so that a stop request is noticed even when no datagram arrives; 0
        // means that nothing came in that time.
        const int ready = waitReadable(mSocket, 1000);
        if (ready == 0)
            continue;
        if (ready < 0) {
            // The socket is closed and the member reset before the error is reported, so no stale
            // handle stays behind.
            closeSocket(mSocket);
            mSocket = kInvalidSocket;
            dieWithError("Error while waiting for data for IOR transfer request");
        }
        receiveAndAnswer(buffer);
    }
    closeSocket(mSocket);
    mSocket = kInvalidSocket;
    return 0;
}

void IORTransferServer::openSocket()
{
    mSocket = openDatagramSocket();
    const int bound = mLoopbackOnly ? bindSocketLoopback(mSocket, mPort) : bindSocket(mSocket, mPort);
    if (mSocket == kInvalidSocket || bound != 0) {
        closeSocket(mSocket);
        mSocket = kInvalidSocket;
        dieWithError("Cannot bind socket for listening to reply IOR");
    }
    // A single-player game is this machine's own: nobody else may find or join it.
    if (mLoopbackOnly)
        return;
    // Failure here is only a warning, because the socket is already bound and requests sent
    // straight to this machine can still be answered.
    if (enableBroadcast(mSocket) != 0)
        gLog.warning() << "Cannot set socket to listen broadcast! LAN discovery will not find this server!"
                       << std::endl;
}

void IORTransferServer::receiveAndAnswer(std::vector<char>& buffer)
{
    // Clears what a longer, earlier datagram left behind. At most kMaxDatagramSize bytes are
    // received, so the extra last byte stays zero.
    std::fill(buffer.begin(), buffer.end(), '\0');
    DatagramAddress sender;
    int fullLength = 0;
    const int length = receiveDatagram(mSocket, buffer.data(), sender, kMaxDatagramSize, &fullLength);
    const int32_t now = platform::ticks();
    LogThrottle::Skipped skipped;
    // Both tests are needed: fullLength starts at 0, so a receive that failed without reporting a
    // size is not taken for an oversized datagram and goes on to the frame check with its negative
    // length.
    if (length < 0 && fullLength > static_cast<int>(kMaxDatagramSize)) {
        if (reportBadDatagram("too long", sender, now, skipped))
            gLog.warning() << "Datagram of " << fullLength << " bytes from " << dottedAddress(sender)
                           << " is longer than any request" << skipped.note() << std::endl;
        return;
    }
    const FrameCheck frame = checkFrame(buffer.data(), length);
    // A bad frame is logged, at a limited rate, and never answered; only a body whose frame is
    // right gets as far as the XML parser.
    switch (frame.status) {
    case FrameStatus::TooShort:
        if (reportBadDatagram("short", sender, now, skipped))
            gLog.warning() << "Bad data size - received only " << length << " bytes" << skipped.note()
                           << std::endl;
        return;
    case FrameStatus::BadHeaderSize:
        if (reportBadDatagram("header", sender, now, skipped))
            gLog.warning() << "Bad header size - received " << frame.headerText << " value (interpreted as: "
                           << frame.headerValue << " )" << skipped.note() << std::endl;
        return;
    case FrameStatus::LengthMismatch:
        if (reportBadDatagram("length", sender, now, skipped))
            gLog.warning() << "Invalid request - bad header data size. Header reports " << frame.headerValue
                           << " bytes, but I have received " << frame.bodyLength << " bytes" << skipped.note()
                           << std::endl;
        return;
    case FrameStatus::Ok:
        break;
    }
    // Asked before the body is parsed, so a refused request costs no XML work. Requests that would
    // earn only an error text count against the limits too.
    if (!mayAnswer(sender, now))
        return;
    const std::string answer = buildAnswer(frame.body);
    // An empty text is buildAnswer's sign that the body was an answer, not a request.
    if (answer.empty()) {
        if (reportBadDatagram("answer", sender, now, skipped))
            gLog.warning() << "An answer arrived as a request from " << dottedAddress(sender) << "; not answered"
                           << skipped.note() << std::endl;
        return;
    }
    sendAnswer(answer, sender);
}

bool IORTransferServer::mayAnswer(const DatagramAddress& sender, int32_t now)
{
    LogThrottle::Skipped skipped;
    // A forged source naming this very service would make it answer itself for ever.
    if (sender.port == 0 || (sender.port == mPort && isLocalAddress(sender))) {
        if (reportBadDatagram("own address", sender, now, skipped))
            gLog.warning() << "Request with this service's own address as its source; not answered"
                           << skipped.note() << std::endl;
        return false;
    }
    // Answers are much longer than requests, and a source address is easily forged: nobody
    // gets more than his share, and the service as a whole answers only so often.
    const std::string source = dottedAddress(sender);
    // The source's own share comes first: a request refused here returns before the common limit
    // is asked, so one busy source cannot use that up with its surplus.
    if (!mAnswersPerSource.take(source, now)) {
        if (reportBadDatagram("rate", sender, now, skipped))
            gLog.warning() << "Too many requests from " << source << "; not answered" << skipped.note()
                           << std::endl;
        return false;
    }
    if (!mAnswersInAll.take(source, now)) {
        // Such a flood comes from many addresses at once, so it is told once for all of them.
        if (mBadDatagramReports.admit("rate in all", std::string(), now, skipped))
            gLog.warning() << "Too many requests in all; some not answered" << skipped.note() << std::endl;
        return false;
    }
    return true;
}

bool IORTransferServer::reportBadDatagram(const char* cause, const DatagramAddress& sender, int32_t now, LogThrottle::Skipped& skipped)
{
    // Cause and source together select what is throttled, so a source's bad headers do not silence
    // the report of its wrong lengths. When the result is true the caller logs, adding the note
    // from skipped.
    return mBadDatagramReports.admit(cause, dottedAddress(sender), now, skipped);
}

void IORTransferServer::sendAnswer(const std::string& answer, const DatagramAddress& sender)
{
    const std::string datagram = frameDatagram(answer);
    // A longer answer would only be thrown away by the client; say so here, where the
    // operator can shorten the welcome text.
    if (datagram.empty()) {
        gLog.warning() << "Sending reply did not succeeded - probably too much data" << std::endl;
        return;
    }
    // Anything but 1, whether a timeout or an error, drops this answer; the client has to ask
    // again.
    if (waitWritable(mSocket) != 1) {
        gLog.warning() << "Socket was not ready for writing for too long" << std::endl;
        return;
    }
    const int sent = sendDatagramTo(mSocket, datagram.data(), datagram.size(), sender);
    // The cast keeps the comparison signed. Against the unsigned size, a result of -1 would turn
    // into a huge number and the failure would pass unnoticed.
    if (sent < static_cast<int>(datagram.size()))
        gLog.warning() << "Sending reply did not succeeded - probably too much data" << std::endl;
}

std::string IORTransferServer::buildAnswer(const std::string& requestBody)
{
    TiXmlDocument document;
    document.Parse(requestBody.c_str());
    if (document.Error())
        return errorAnswer(document.ErrorDesc());
    const TiXmlElement* const root = document.RootElement();
    // Tested before looking for a request, because an error text sent back to another such service
    // would be answered with an error in turn, and the two could go on without end.
    if (root && (root->ValueStr() == "QTV_IOR_RESPONSE" || root->ValueStr() == "ERROR"))
        return std::string();

    const TiXmlElement* request = document.FirstChildElement("QTV_IOR_REQUEST");
    const TiXmlElement* version = request ? request->FirstChildElement("VERSION") : nullptr;
    if (!version)
        return errorAnswer("Version tag not found");
    const TiXmlText* versionText = firstTextChild(*version);
    if (!versionText)
        return errorAnswer("Version tag empty");
    // The texts must match exactly, so even a surrounding space that the parser kept would make
    // the versions differ.
    if (mVersion != versionText->Value())
        return errorAnswer("Bad version, server has" + mVersion);
    return successAnswer();
}

std::string IORTransferServer::successAnswer()
{
    // Held only while the text is built; the caller sends the returned copy after the lock is
    // released, so a slow socket does not hold up publish.
    MutexLock lock(mMutex);
    return successAnswer(mMapDescription, mPlayerCount);
}

// Takes the changing values as parameters and does not lock, so it serves both the locked overload
// and answerFits, which tries a description that is not published yet.
std::string IORTransferServer::successAnswer(const std::string& mapDescription, int playerCount) const
{
    return std::string(kXmlDeclaration) + "<QTV_IOR_RESPONSE>" + element("IOR", mIor) + element("WELCOME", mWelcome)
         + element("MAPDESCRIPTION", mapDescription) + element("PLAYERCOUNT", std::to_string(playerCount))
         + "</QTV_IOR_RESPONSE>";
}

bool IORTransferServer::answerFits(const std::string& mapDescription) const
{
    // INT32_MIN has the longest decimal form of any 32-bit count, 11 characters as -2147483648, so
    // a description that fits with it fits with every player count. The framing is the one
    // sendAnswer uses, and the lengths are those after escaping.
    return !frameDatagram(successAnswer(mapDescription, INT32_MIN)).empty();
}
