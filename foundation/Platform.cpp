// The Linux side of the system: environment, paths, files, processes, clock and sleep.

#include "foundation/Platform.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include <csignal>

#include <arpa/inet.h>
#include <dirent.h>
#include <malloc.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

namespace platform {

std::string getEnvironment(const std::string& name)
{
    const char* value = std::getenv(name.c_str());
    return value ? std::string(value) : std::string();
}

bool hasEnvironment(const std::string& name)
{
    return std::getenv(name.c_str()) != nullptr;
}

void unsetEnvironment(const std::string& name)
{
    ::unsetenv(name.c_str());
}

static std::string withoutTrailingSlash(std::string path)
{
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

std::string applicationDataFolder()
{
    const std::string appData = getEnvironment("APPDATA");
    if (!appData.empty())
        return withoutTrailingSlash(normalisePath(appData));
    const std::string xdg = getEnvironment("XDG_CONFIG_HOME");
    if (!xdg.empty())
        return withoutTrailingSlash(xdg);
    const std::string home = getEnvironment("HOME");
    if (!home.empty())
        return withoutTrailingSlash(home) + "/.config";
    return std::string();
}

std::string currentDirectory()
{
    char buffer[PATH_MAX];
    if (!::getcwd(buffer, sizeof(buffer)))
        return std::string();
    return std::string(buffer);
}

std::string runningProgramPath()
{
    char buffer[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
    if (length <= 0)
        return std::string();
    return std::string(buffer, static_cast<size_t>(length));
}

bool isAbsolutePath(const std::string& path)
{
    return !path.empty() && path[0] == '/';
}

std::string normalisePath(const std::string& path)
{
    std::string result = path;
    std::replace(result.begin(), result.end(), '\\', '/');
    return result;
}

bool pathExists(const std::string& path)
{
    struct stat info;
    return ::stat(path.c_str(), &info) == 0;
}

bool isRegularFile(const std::string& path)
{
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool isDirectory(const std::string& path)
{
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool makeDirectory(const std::string& path)
{
    if (::mkdir(path.c_str(), 0700) == 0)
        return true;
    return errno == EEXIST && isDirectory(path);
}

bool copyFile(const std::string& from, const std::string& to)
{
    std::ifstream source(from, std::ios::binary);
    if (!source)
        return false;
    std::ostringstream contents;
    contents << source.rdbuf();
    if (source.bad())
        return false;
    return writeFileAtomically(to, contents.str());
}

static bool writeAll(int descriptor, const std::string& contents)
{
    const char* data = contents.data();
    size_t left = contents.size();
    while (left > 0) {
        const ssize_t written = ::write(descriptor, data, left);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        left -= static_cast<size_t>(written);
    }
    return true;
}

bool writeFileAtomically(const std::string& path, const std::string& contents)
{
    std::string temporary = path + ".XXXXXX";
    std::vector<char> pattern(temporary.begin(), temporary.end());
    pattern.push_back('\0');
    const int descriptor = ::mkstemp(pattern.data()); // created with mode 0600
    if (descriptor < 0)
        return false;
    temporary = pattern.data();
    const bool written = writeAll(descriptor, contents) && ::fsync(descriptor) == 0;
    const bool closed = ::close(descriptor) == 0;
    if (!written || !closed || ::rename(temporary.c_str(), path.c_str()) != 0) {
        const int saved = errno;
        ::unlink(temporary.c_str());
        errno = saved;
        return false;
    }
    return true;
}

bool listDirectory(const std::string& path, std::vector<std::string>& names, int& errorNumber, bool& opened)
{
    names.clear();
    DIR* directory = ::opendir(path.c_str());
    opened = directory != nullptr;
    if (!directory) {
        errorNumber = errno;
        return false;
    }
    errno = 0;
    while (const dirent* entry = ::readdir(directory)) {
        const std::string name = entry->d_name;
        if (isRegularFile(path + "/" + name))
            names.push_back(name);
        errno = 0;
    }
    errorNumber = errno;
    ::closedir(directory);
    std::sort(names.begin(), names.end());
    return errorNumber == 0;
}

bool readTextLines(const std::string& path, std::vector<std::string>& lines)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return false;
    lines.clear();
    std::string line;
    while (std::getline(file, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
    }
    return true;
}

// Closes the descriptors from first to last, both included; only async-signal-safe calls. The
// kernel does it in one call; where it cannot (before Linux 5.9), each number below the limit
// is closed in turn.
static void closeDescriptors(unsigned first, unsigned last, long limit)
{
    if (first > last || ::close_range(first, last, 0) == 0)
        return;
    const long end = std::min<long>(static_cast<long>(last), limit - 1);
    for (long fd = first; fd <= end; ++fd)
        ::close(static_cast<int>(fd));
}

// Runs in the forked child: only async-signal-safe calls until exec.
static void execChild(const char* path, char* const* argv, char* const* envp, int reportFd, long descriptorLimit)
{
    const int nullFd = ::open("/dev/null", O_RDWR);
    if (nullFd >= 0) {
        ::dup2(nullFd, 0);
        ::dup2(nullFd, 1);
        ::dup2(nullFd, 2);
    }
    if (reportFd >= 3) {
        closeDescriptors(3, static_cast<unsigned>(reportFd) - 1, descriptorLimit);
        closeDescriptors(static_cast<unsigned>(reportFd) + 1, ~0U, descriptorLimit);
    } else {
        closeDescriptors(3, ~0U, descriptorLimit);
    }
    ::execve(path, argv, envp);
    const int error = errno;
    ssize_t ignored = ::write(reportFd, &error, sizeof(error));
    (void)ignored;
    ::_exit(127);
}

ChildLaunch::ChildLaunch(const std::string& path, const std::vector<std::string>& arguments,
                         const std::vector<std::string>& extraEnvironment)
{
    mArgumentTexts.push_back(path);
    mArgumentTexts.insert(mArgumentTexts.end(), arguments.begin(), arguments.end());
    for (std::string& text : mArgumentTexts)
        mArgv.push_back(text.data());
    mArgv.push_back(nullptr);

    // An entry is kept unless an extra entry given after it names the same variable.
    const auto replacedIn = [](const std::string& entry, auto from, auto to) {
        const std::string name = entry.substr(0, entry.find('='));
        return std::any_of(from, to,
                           [&name](const std::string& extra) { return extra.substr(0, extra.find('=')) == name; });
    };
    for (char** entry = environ; entry && *entry; ++entry) {
        if (!replacedIn(*entry, extraEnvironment.begin(), extraEnvironment.end()))
            mEnvironmentTexts.push_back(*entry);
    }
    for (auto extra = extraEnvironment.begin(); extra != extraEnvironment.end(); ++extra) {
        if (!replacedIn(*extra, extra + 1, extraEnvironment.end()))
            mEnvironmentTexts.push_back(*extra);
    }
    for (std::string& text : mEnvironmentTexts)
        mEnvp.push_back(text.data());
    mEnvp.push_back(nullptr);

    // Read here: the child may not ask. A descriptor opened while the soft limit was higher
    // is still below the hard limit, and Linux allows no process more than fs.nr_open
    // descriptors (1048576 unless raised), whatever an unlimited limit says.
    constexpr rlim_t kMostDescriptors = rlim_t(1) << 20;
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) {
        mDescriptorLimit = std::max(::sysconf(_SC_OPEN_MAX), 1024L);
        return;
    }
    const rlim_t highest = limit.rlim_max == RLIM_INFINITY ? kMostDescriptors : limit.rlim_max;
    mDescriptorLimit = static_cast<long>(std::min<rlim_t>(highest, rlim_t(std::numeric_limits<int>::max())));
}

void ChildLaunch::exec(int reportFd) const
{
    execChild(mArgv[0], mArgv.data(), mEnvp.data(), reportFd, mDescriptorLimit);
    ::_exit(127);
}

void ChildLaunch::execAsIs() const
{
    ::execve(mArgv[0], mArgv.data(), mEnvp.data());
    ::_exit(127);
}

namespace {

// The error number a child wrote before its exec failed; 0 when the exec succeeded (the
// close-on-exec end then closes without a word).
int readExecReport(int readFd)
{
    int childError = 0;
    ssize_t got;
    do {
        got = ::read(readFd, &childError, sizeof(childError));
    } while (got < 0 && errno == EINTR);
    ::close(readFd);
    return got == static_cast<ssize_t>(sizeof(childError)) ? childError : 0;
}

int waitForChild(pid_t child, int options, int& status)
{
    pid_t result;
    do {
        result = ::waitpid(child, &status, options);
    } while (result < 0 && errno == EINTR);
    return result;
}

} // namespace

bool spawnChild(const std::string& path, const std::vector<std::string>& arguments,
                const std::vector<std::string>& extraEnvironment, int& errorNumber, int& processId)
{
    processId = -1;
    const ChildLaunch launch(path, arguments, extraEnvironment);
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) {
        errorNumber = errno;
        return false;
    }
    const pid_t parent = ::getpid();
    const pid_t child = ::fork();
    if (child < 0) {
        errorNumber = errno;
        ::close(report[0]);
        ::close(report[1]);
        return false;
    }
    if (child == 0) {
        ::close(report[0]);
        // A session of its own keeps the terminal's signals away; should this process die
        // without stopping it, the child is told to end all the same.
        ::setsid();
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent)
            ::_exit(0);
        launch.exec(report[1]);
    }
    ::close(report[1]);
    const int childError = readExecReport(report[0]);
    if (childError != 0) {
        int status = 0;
        waitForChild(child, 0, status);
        errorNumber = childError;
        return false;
    }
    processId = child;
    return true;
}

bool childRunning(int processId)
{
    int exitStatus = -1;
    return childRunning(processId, exitStatus);
}

bool childRunning(int processId, int& exitStatus)
{
    exitStatus = -1;
    if (processId <= 0)
        return false;
    int status = 0;
    const int result = waitForChild(processId, WNOHANG, status);
    if (result == 0)
        return true;
    if (result > 0 && WIFEXITED(status))
        exitStatus = WEXITSTATUS(status);
    return false;
}

bool processStopped(int processId)
{
    // "pid (name) S ...": the name may hold blanks and parentheses, the state follows the last ')'.
    std::ifstream file("/proc/" + std::to_string(processId) + "/stat");
    std::string text;
    std::getline(file, text);
    const size_t close = text.rfind(')');
    if (close == std::string::npos || close + 2 >= text.size())
        return false;
    const char state = text[close + 2];
    return state == 'T' || state == 't';
}

ChildEnding endChild(int processId, int ownEndMilliseconds, int endMilliseconds)
{
    ChildEnding ending;
    if (processId <= 0)
        return ending;
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    const auto since = [](Clock::time_point from) {
        return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - from).count());
    };
    int status = 0;
    // 0 while the child runs; else its end, or -1 when it is not ours (any more). Waiting ends
    // at the given time since the call, or earlier when giveUp says so.
    const auto waitUntil = [&](int milliseconds, const auto& giveUp) {
        for (;;) {
            const int result = waitForChild(processId, WNOHANG, status);
            if (result != 0 || since(start) >= milliseconds || giveUp())
                return result;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    };
    const auto ended = [&](ChildEnd how, int result) {
        ending.how = result > 0 ? how : ChildEnd::kUnknown;
        ending.exitStatus = result > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        ending.milliseconds = since(start);
        return ending;
    };
    // A stopped child does nothing until it is woken. Woken, it would first run on with its
    // work; the one who stopped it wanted it not to run, and whoever ends it wants it gone now.
    const auto stopped = [processId] { return processStopped(processId); };
    int result = waitUntil(std::min(ownEndMilliseconds, endMilliseconds), stopped);
    if (result != 0)
        return ended(ChildEnd::kByItself, result);
    if (!stopped()) {
        ::kill(processId, SIGTERM);
        result = waitUntil(endMilliseconds, stopped);
        if (result != 0)
            return ended(ChildEnd::kAsked, result);
    }
    ending.wasStopped = stopped();
    // A kill ends a stopped child as well; the wait for it is short.
    ::kill(processId, SIGKILL);
    return ended(ChildEnd::kKilled, waitForChild(processId, 0, status));
}

namespace {
std::atomic<TickSource> gTickSource{nullptr};
} // namespace

int currentProcessId()
{
    return static_cast<int>(::getpid());
}

void setTickSource(TickSource source)
{
    gTickSource.store(source);
}

int32_t ticks()
{
    if (const TickSource source = gTickSource.load())
        return source();
    using namespace std::chrono;
    static const steady_clock::time_point start = steady_clock::now();
    const long long elapsed = duration_cast<milliseconds>(steady_clock::now() - start).count();
    return static_cast<int32_t>(elapsed % 0x7fffffffLL);
}

void sleepMilliseconds(int milliseconds)
{
    if (milliseconds > 0)
        SDL_Delay(static_cast<Uint32>(milliseconds));
}

double threadCpuMilliseconds()
{
    timespec used{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &used);
    return used.tv_sec * 1000.0 + used.tv_nsec / 1e6;
}

double randomUnit()
{
    return static_cast<double>(std::rand()) / static_cast<double>(RAND_MAX);
}

int random15()
{
    return std::rand() >> 16; // glibc's rand() gives 31 bits
}

void seedRandom(unsigned seed)
{
    std::srand(seed);
}

bool localTime(std::tm& result)
{
    const std::time_t now = std::time(nullptr);
    return ::localtime_r(&now, &result) != nullptr;
}

void exitImmediately(int status)
{
    // What the standard output streams still buffer would be lost. Not fflush(nullptr): that
    // would also wait for standard input, which a console thread may hold while it reads.
    std::fflush(stdout);
    std::fflush(stderr);
    ::_exit(status);
}

namespace {
volatile std::sig_atomic_t gQuitSignal = 0;

extern "C" void onQuitSignal(int)
{
    gQuitSignal = 1;
}
} // namespace

void installQuitSignals()
{
    struct sigaction action = {};
    action.sa_handler = onQuitSignal;
    // Restarted, so that no file read or socket wait in progress fails because of it.
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}

bool quitSignalReceived()
{
    return gQuitSignal != 0;
}

bool raiseDescriptorLimit(long& previous, long& raised)
{
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) != 0)
        return false;
    previous = files.rlim_cur == RLIM_INFINITY ? LONG_MAX : static_cast<long>(files.rlim_cur);
    raised = previous;
    if (files.rlim_cur == files.rlim_max)
        return true;
    files.rlim_cur = files.rlim_max;
    if (::setrlimit(RLIMIT_NOFILE, &files) != 0)
        return false;
    raised = files.rlim_cur == RLIM_INFINITY ? LONG_MAX : static_cast<long>(files.rlim_cur);
    return true;
}

long descriptorLimit()
{
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) != 0)
        return -1;
    return files.rlim_cur == RLIM_INFINITY ? LONG_MAX : static_cast<long>(files.rlim_cur);
}

long openDescriptorCount()
{
    DIR* const folder = ::opendir("/proc/self/fd");
    if (!folder)
        return -1;
    long count = 0;
    while (const dirent* const entry = ::readdir(folder))
        count += entry->d_name[0] != '.' ? 1 : 0;
    ::closedir(folder);
    // The folder's own descriptor was counted.
    return std::max(count - 1, 0L);
}

namespace {

std::atomic<AcceptPacer*> gAcceptPacer{nullptr};

// The host of an accepted peer as the ORB writes it: an IPv4 address, also one mapped into
// IPv6, in dotted form.
std::string hostOf(const sockaddr_storage& peer)
{
    char text[INET6_ADDRSTRLEN] = {};
    if (peer.ss_family == AF_INET) {
        ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(peer).sin_addr, text, sizeof text);
    } else if (peer.ss_family == AF_INET6) {
        const in6_addr& address = reinterpret_cast<const sockaddr_in6&>(peer).sin6_addr;
        if (IN6_IS_ADDR_V4MAPPED(&address))
            ::inet_ntop(AF_INET, &address.s6_addr[12], text, sizeof text);
        else
            ::inet_ntop(AF_INET6, &address, text, sizeof text);
    }
    return text;
}

} // namespace

void setAcceptPacer(AcceptPacer* pacer)
{
    gAcceptPacer = pacer;
}

} // namespace platform

// The process's accept() in place of the C library's: the pacer first, then the C library's
// own call, again for each connection the pacer refuses. On a listening socket that does not
// wait, one call takes at most this many of those before it says to try again later.
namespace {

constexpr int kMostRefusedPerAccept = 256;

// A refused connection is reset: nothing lingers, and the peer hears at once. Accepted sockets
// take their listening socket's options, so the listening socket is given this once and an
// admitted connection gets the ordinary close back.
void setLinger(int socket, bool reset)
{
    const linger option{reset ? 1 : 0, 0};
    ::setsockopt(socket, SOL_SOCKET, SO_LINGER, &option, sizeof option);
}

// The share of its time the accepting thread may spend on connections the pacer refuses, and
// how much of that time it may spend at once. A peer that opens a new connection as soon as the
// last was refused would otherwise keep the thread busy for as long as he likes; beyond its share,
// connections wait in the listening queue, to be taken in turn.
constexpr double kRefusingShare = 0.3;
constexpr int64_t kMostRefusingAtOnceNs = 20000000;

int64_t steadyNanoseconds()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The processor time of the calling thread: what refusing costs it, whatever else the machine does.
int64_t threadNanoseconds()
{
    timespec time{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &time);
    return static_cast<int64_t>(time.tv_sec) * 1000000000 + time.tv_nsec;
}

// The refusing time the accepting thread has left: it grows with the time at the share, up to the
// most at once, and shrinks by the processor time the refusals took.
class RefusingTime {
public:
    // Waits until some is left.
    void waitForSome()
    {
        int64_t owed = 0;
        {
            std::lock_guard<std::mutex> lock(mMutex);
            const int64_t now = steadyNanoseconds();
            if (mLast != 0)
                mLeft = std::min(mLeft + static_cast<int64_t>(static_cast<double>(now - mLast) * kRefusingShare),
                                 kMostRefusingAtOnceNs);
            mLast = now;
            owed = mLeft < 0 ? -mLeft : 0;
        }
        if (owed > 0)
            std::this_thread::sleep_for(
                std::chrono::nanoseconds(static_cast<int64_t>(static_cast<double>(owed) / kRefusingShare)));
    }
    void spend(int64_t nanoseconds)
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mLeft -= nanoseconds;
    }

private:
    std::mutex mMutex;
    int64_t mLeft = kMostRefusingAtOnceNs;
    int64_t mLast = 0;
};

RefusingTime& refusingTime()
{
    static RefusingTime* const instance = new RefusingTime();
    return *instance;
}

} // namespace

int accept(int socket, sockaddr* __restrict address, socklen_t* __restrict length)
{
    platform::AcceptPacer* const pacer = platform::gAcceptPacer.load();
    if (!pacer)
        return ::accept4(socket, address, length, 0);
    pacer->waitForRoom();
    refusingTime().waitForSome();
    // Once for each listening socket: an attack makes every call count.
    static std::atomic<int> prepared{-1};
    static std::atomic<bool> preparedWaits{false};
    // Connections queued before that took nothing from it.
    const bool inherited = prepared.load() == socket;
    if (!inherited) {
        setLinger(socket, true);
        preparedWaits = (::fcntl(socket, F_GETFL) & O_NONBLOCK) == 0;
        prepared = socket;
    }
    const bool waits = preparedWaits;
    // What the refusals of this call cost the thread, counted as it returns.
    struct Refusals {
        const int64_t start = threadNanoseconds();
        int count = 0;
        ~Refusals()
        {
            if (count > 0)
                refusingTime().spend(threadNanoseconds() - start);
        }
    } refusals;
    for (;; ++refusals.count) {
        sockaddr_storage peer{};
        socklen_t peerLength = sizeof peer;
        const int accepted = ::accept4(socket, reinterpret_cast<sockaddr*>(&peer), &peerLength, 0);
        if (accepted < 0)
            return accepted;
        if (pacer->admits(platform::hostOf(peer))) {
            setLinger(accepted, false);
            if (address && length) {
                std::memcpy(address, &peer, std::min<size_t>(*length, peerLength));
                *length = peerLength;
            }
            return accepted;
        }
        if (!inherited)
            setLinger(accepted, true);
        ::close(accepted);
        // The caller of a listening socket that does not wait comes back when more wait.
        if (!waits && refusals.count + 1 >= kMostRefusedPerAccept) {
            errno = EAGAIN;
            return -1;
        }
    }
}

namespace platform {

void releaseFreeMemory()
{
    ::malloc_trim(0);
}

} // namespace platform
