#include "server/defence/OrbLog.h"

#include "foundation/Log.h"
#include "foundation/Platform.h"
#include "foundation/TextSanitizer.h"
#include "server/defence/Admission.h"

#include <algorithm>
#include <cctype>
#include <iterator>

namespace {

// One line per kind of message and peer in this many milliseconds, and a few of each kind.
constexpr int64_t kReportIntervalMs = 10000;
// A message may hold a dump of a GIOP message; its line is cut here.
constexpr size_t kMostTextBytes = 1000;
constexpr size_t kMostKindBytes = 200;

const char* const kOrbPrefix = "omniORB: ";
const char* const kPeerAddress = "giop:tcp:";

// Failures of the ORB's own that a flood can make it say again and again: how its messages
// begin, and the line the server says instead (null: the ORB's text).
struct OwnTrouble {
    const char* start;
    const char* line;
};
const OwnTrouble kOwnTrouble[] = {
    // For a connection, which the ORB then closes; the others go on.
    {"Cannot create a worker", "CORBA connection closed: the system refused the server a new thread"},
    {"Unable to start new thread", nullptr},
};
// The ORB's end, which the server asked for: said once.
const char* const kOwnEnd[] = {"ORB shutdown", "ORB destroyed", "ORB not destroyed"};

bool isDigit(char character)
{
    return std::isdigit(static_cast<unsigned char>(character)) != 0;
}

bool isWordCharacter(char character)
{
    return std::isalnum(static_cast<unsigned char>(character)) != 0 || character == '_';
}

bool startsWith(const std::string& text, size_t position, const char* start)
{
    return text.compare(position, std::char_traits<char>::length(start), start) == 0;
}

// Past "(12) ", the thread the ORB names when it names one ("(?) " for a thread not its own).
size_t skipThread(const std::string& text, size_t position)
{
    if (position >= text.size() || text[position] != '(')
        return position;
    size_t end = position + 1;
    while (end < text.size() && (isDigit(text[end]) || text[end] == '?'))
        ++end;
    if (end == position + 1 || !startsWith(text, end, ") "))
        return position;
    return end + 2;
}

// Past "2024-05-01 12:00:00.123456: ", the time the ORB writes when it writes one: digits and
// the separators of a date and a time, up to ": ".
size_t skipTime(const std::string& text, size_t position)
{
    size_t end = position;
    while (end < text.size() && (isDigit(text[end]) || text[end] == '-' || text[end] == ':' || text[end] == '.'
                                 || text[end] == ' ')) {
        if (startsWith(text, end, ": "))
            break;
        ++end;
    }
    if (end - position < 8 || !startsWith(text, end, ": "))
        return position;
    return end + 2;
}

bool isWarning(const std::string& text)
{
    std::string lower = text;
    for (char& character : lower)
        character = static_cast<char>(std::tolower(static_cast<unsigned char>(character)));
    return lower.find("warning") != std::string::npos || lower.find("error") != std::string::npos;
}

} // namespace

OrbLog::OrbLog(Clock clock)
    : mClock(clock ? std::move(clock) : Clock(platform::ticks)),
      mPeerMessages(kReportIntervalMs, 4096, LogThrottle::kLinesPerInterval, kMostPeerKinds),
      mOwnTrouble(kReportIntervalMs)
{
}

void OrbLog::startThrottling()
{
    mThrottling = true;
}

void OrbLog::forgetQuiet()
{
    const int32_t now = mClock();
    MutexLock lock(mMutex);
    mPeerMessages.forgetQuiet(now);
    mOwnTrouble.forgetQuiet(now);
}

void OrbLog::take(const char* message)
{
    const std::string text = textOf(message ? message : "");
    if (text.empty())
        return;
    LogThrottle::Skipped skipped;
    if (mThrottling) {
        for (const OwnTrouble& trouble : kOwnTrouble) {
            if (text.rfind(trouble.start, 0) == 0) {
                takeOwnTrouble(text, trouble.line);
                return;
            }
        }
        const bool ending = std::any_of(std::begin(kOwnEnd), std::end(kOwnEnd),
                                        [&text](const char* end) { return text.rfind(end, 0) == 0; });
        if (!ending) {
            MutexLock lock(mMutex);
            if (!mPeerMessages.admit(kindOf(text), peerHostOf(text), mClock(), skipped))
                return;
        }
    }
    (isWarning(text) ? gLog.warning() : gLog.info()) << kOrbPrefix << text << skipped.note() << std::endl;
}

void OrbLog::takeOwnTrouble(const std::string& text, const char* line)
{
    LogThrottle::Skipped skipped;
    {
        MutexLock lock(mMutex);
        if (!mOwnTrouble.admit(kindOf(text), std::string(), mClock(), skipped))
            return;
    }
    if (line)
        gLog.warning() << line << skipped.note() << std::endl;
    else
        gLog.warning() << kOrbPrefix << text << skipped.note() << std::endl;
}

std::string OrbLog::textOf(const std::string& message)
{
    size_t start = startsWith(message, 0, kOrbPrefix) ? std::char_traits<char>::length(kOrbPrefix) : 0;
    start = skipTime(message, skipThread(message, start));
    size_t end = message.size();
    while (end > start && (message[end - 1] == '\n' || message[end - 1] == ' '))
        --end;
    std::string text = message.substr(start, end - start);
    // The ORB goes on over several lines, the later ones indented.
    for (char& character : text) {
        if (character == '\n')
            character = ' ';
    }
    return sanitizeText(text, kMostTextBytes);
}

std::string OrbLog::kindOf(const std::string& text)
{
    std::string kind;
    size_t position = 0;
    while (position < text.size() && kind.size() < kMostKindBytes) {
        const char character = text[position];
        // An address is one thing that varies, whatever its digits and letters.
        if (startsWith(text, position, kPeerAddress)) {
            kind += kPeerAddress;
            kind += '?';
            position = std::min(text.find(' ', position), text.size());
            continue;
        }
        if (character == '\'' || character == '"') {
            const size_t closing = text.find(character, position + 1);
            kind += character;
            kind += '?';
            kind += character;
            position = closing == std::string::npos ? text.size() : closing + 1;
            continue;
        }
        if (!isWordCharacter(character)) {
            kind += character;
            ++position;
            continue;
        }
        size_t end = position;
        bool hasDigit = false;
        while (end < text.size() && isWordCharacter(text[end])) {
            hasDigit = hasDigit || isDigit(text[end]);
            ++end;
        }
        kind += hasDigit ? std::string("#") : text.substr(position, end - position);
        position = end;
    }
    if (kind.size() > kMostKindBytes)
        kind.resize(kMostKindBytes);
    return kind;
}

std::string OrbLog::peerHostOf(const std::string& text)
{
    size_t start = text.find(kPeerAddress);
    while (start != std::string::npos) {
        const size_t end = std::min(text.find(' ', start), text.size());
        const std::string host = callerFromOrbAddress(text.substr(start, end - start)).host;
        // The ORB's own endpoints may be named without a host ("giop:tcp::32100").
        if (!host.empty())
            return host;
        start = text.find(kPeerAddress, end);
    }
    return std::string();
}

OrbLog& orbLog()
{
    // Never destroyed: the ORB may still be serving, and logging, as the process ends.
    static OrbLog* const log = new OrbLog();
    return *log;
}
