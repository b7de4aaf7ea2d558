#include "server/defence/OrbLog.h"

#include "foundation/Log.h"
#include "foundation/Platform.h"
#include "foundation/TextSanitizer.h"

#include <cctype>

namespace {

// One line per kind of message in this many milliseconds, and a few of all kinds together.
constexpr int64_t kReportIntervalMs = 10000;
// A message may hold a dump of a GIOP message; its line is cut here.
constexpr size_t kMostTextBytes = 1000;
constexpr size_t kMostKindBytes = 200;

const char* const kOrbPrefix = "omniORB: ";
// The ORB says so when the system refuses it a thread for a connection, which it then closes.
const char* const kThreadRefused = "Cannot create a worker";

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
    : mClock(clock ? std::move(clock) : Clock(platform::ticks)), mMessages(kReportIntervalMs),
      mThreadRefusals(kReportIntervalMs)
{
}

void OrbLog::startThrottling()
{
    mThrottling = true;
}

void OrbLog::take(const char* message)
{
    const std::string text = textOf(message ? message : "");
    if (text.empty())
        return;
    const bool threadRefused = text.rfind(kThreadRefused, 0) == 0;
    LogThrottle::Skipped skipped;
    if (mThrottling) {
        MutexLock lock(mMutex);
        const int32_t now = mClock();
        const bool admitted = threadRefused ? mThreadRefusals.admit("thread", now, skipped)
                                            : mMessages.admit(kindOf(text), now, skipped);
        if (!admitted)
            return;
    }
    // The connection that needed the thread is closed; the others go on.
    if (threadRefused) {
        gLog.warning() << "CORBA connection closed: the system refused the server a new thread" << skipped.note()
                       << std::endl;
        return;
    }
    (isWarning(text) ? gLog.warning() : gLog.info()) << kOrbPrefix << text << skipped.note() << std::endl;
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

OrbLog& orbLog()
{
    // Never destroyed: the ORB may still be serving, and logging, as the process ends.
    static OrbLog* const log = new OrbLog();
    return *log;
}
