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
#include <sstream>
#include <thread>
#include <vector>

#include <csignal>

#include <arpa/inet.h>
#include <dirent.h>
#include <malloc.h>
#include <netinet/in.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

// Wraps Linux, POSIX, C library and SDL calls in small functions that mostly report trouble
// through their return value: false, an empty string or -1. Starting a program is the longest
// path: ChildLaunch lays out arguments and environment before the fork, spawnChild forks and
// learns through a pipe whether the exec worked, and childRunning or endChild later reaps the
// child. Reaping happens once, so whichever of them sees the end first takes the exit status with
// it. Shared state is small: the replaceable tick source, the quit flag set by the signal handler,
// and the C library's random sequence.
extern char** environ;

namespace platform {

std::string getEnvironment(const std::string& name)
{
    const char* value = std::getenv(name.c_str());
    return value ? std::string(value) : std::string();
}

bool hasEnvironment(const std::string& name)
{
    // A variable set to an empty value counts as present here, while getEnvironment gives the same
    // empty string for it as for a missing one.
    return std::getenv(name.c_str()) != nullptr;
}

void unsetEnvironment(const std::string& name)
{
    ::unsetenv(name.c_str());
}

static std::string withoutTrailingSlash(std::string path)
{
    // The size test keeps the root: "/home/me//" becomes "/home/me", but "/" stays "/".
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

std::string applicationDataFolder()
{
    const std::string appData = getEnvironment("APPDATA");
    // A variable that is set but empty falls through to the next choice, just like a missing one.
    // Of the three, only this value has its backslashes turned into slashes.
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
    // readlink writes no terminating zero, so the string is built from the returned length.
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
    // stat follows symbolic links, so a link whose target is gone counts as not existing.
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
    // EEXIST is also reported when a plain file has the name, hence the second look. A missing
    // parent gives false, since only the last level is created.
    return errno == EEXIST && isDirectory(path);
}

bool copyFile(const std::string& from, const std::string& to)
{
    std::ifstream source(from, std::ios::binary);
    if (!source)
        return false;
    std::ostringstream contents;
    contents << source.rdbuf();
    // An empty source sets the fail bit on contents, not on source, so it passes here and yields
    // an empty copy.
    if (source.bad())
        return false;
    return writeFileAtomically(to, contents.str());
}

static bool writeAll(int descriptor, const std::string& contents)
{
    const char* data = contents.data();
    size_t left = contents.size();
    while (left > 0) {
        // write may take fewer bytes than offered: if 4 of 10 are taken, data moves on by 4 and
        // the loop offers the remaining 6. A call interrupted by a signal before writing anything
        // is repeated.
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
    // The temporary file sits in the same folder because rename cannot cross file systems. Since
    // rename swaps the name in one step, a reader of path finds either the old contents or the new
    // ones, never a part.
    std::string temporary = path + ".XXXXXX";
    // mkstemp replaces the six X in place with the name it chose, so it needs a writable,
    // zero-terminated buffer.
    std::vector<char> pattern(temporary.begin(), temporary.end());
    pattern.push_back('\0');
    const int descriptor = ::mkstemp(pattern.data()); // created with mode 0600
    if (descriptor < 0)
        return false;
    temporary = pattern.data();
    // The data is flushed to disk before the rename; otherwise a crash could leave path naming a
    // file whose contents never arrived.
    const bool written = writeAll(descriptor, contents) && ::fsync(descriptor) == 0;
    // Closed whether or not the write succeeded, so a failure does not leak the descriptor.
    const bool closed = ::close(descriptor) == 0;
    if (!written || !closed || ::rename(temporary.c_str(), path.c_str()) != 0) {
        // unlink may change errno, so the earlier value is put back for the caller.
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
    // readdir returns null both at the end and on an error; only errno tells them apart, so it
    // must be zero before each call.
    errno = 0;
    while (const dirent* entry = ::readdir(directory)) {
        const std::string name = entry->d_name;
        // This also drops "." and "..", which are directories. The stat inside may set errno, for
        // a dangling link say, which is why errno is cleared again below.
        if (isRegularFile(path + "/" + name))
            names.push_back(name);
        errno = 0;
    }
    errorNumber = errno;
    ::closedir(directory);
    std::sort(names.begin(), names.end());
    // After a read error in mid-listing, names still holds what was found so far and opened is
    // true.
    return errorNumber == 0;
}

bool readTextLines(const std::string& path, std::vector<std::string>& lines)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return false;
    // Cleared only once the file is open, so a failed open leaves the caller's lines as they were.
    lines.clear();
    std::string line;
    // A last line without a newline still counts, and a final newline adds no empty entry:
    // "a\r\nb\n" gives "a" and "b".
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
    // An empty range is normal: with the report descriptor at 3, the range below it runs from 3 to
    // 2.
    if (first > last || ::close_range(first, last, 0) == 0)
        return;
    // The last number may be ~0U, far beyond any real descriptor; with a limit of 1024 the loop
    // stops at 1023.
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
    // The report descriptor splits the range in two: if it is 5, descriptors 3 to 4 are closed,
    // then 6 and up. nullFd, when it is above 2, is closed along with them.
    if (reportFd >= 3) {
        closeDescriptors(3, static_cast<unsigned>(reportFd) - 1, descriptorLimit);
        closeDescriptors(static_cast<unsigned>(reportFd) + 1, ~0U, descriptorLimit);
    } else {
        closeDescriptors(3, ~0U, descriptorLimit);
    }
    ::execve(path, argv, envp);
    // Kept in a local at once, because the write may change errno. The parent reads back the same
    // raw int in readExecReport.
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
    // Pointers are taken only after the last text is in place: a growing vector moves its strings
    // and would leave earlier pointers dangling. The environment below follows the same order.
    for (std::string& text : mArgumentTexts)
        mArgv.push_back(text.data());
    mArgv.push_back(nullptr);

    // An entry is kept unless an extra entry given after it names the same variable.
    const auto replacedIn = [](const std::string& entry, auto from, auto to) {
        // Without '=', find gives npos and substr keeps the whole text, so the bare name "PATH"
        // matches the inherited "PATH=/bin".
        const std::string name = entry.substr(0, entry.find('='));
        return std::any_of(from, to,
                           [&name](const std::string& extra) { return extra.substr(0, extra.find('=')) == name; });
    };
    for (char** entry = environ; entry && *entry; ++entry) {
        if (!replacedIn(*entry, extraEnvironment.begin(), extraEnvironment.end()))
            mEnvironmentTexts.push_back(*entry);
    }
    for (auto extra = extraEnvironment.begin(); extra != extraEnvironment.end(); ++extra) {
        // Each extra is compared only with those after it. From "A=1", "A=2" only the second
        // stays; from "A=1", "A" neither does, because the bare name cancels the first and is not
        // an entry itself.
        if (extra->find('=') != std::string::npos && !replacedIn(*extra, extra + 1, extraEnvironment.end()))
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
        // sysconf may answer -1 for no definite limit; the maximum turns that into 1024.
        mDescriptorLimit = std::max(::sysconf(_SC_OPEN_MAX), 1024L);
        return;
    }
    const rlim_t highest = limit.rlim_max == RLIM_INFINITY ? kMostDescriptors : limit.rlim_max;
    // Descriptors are ints, so a larger hard limit is cut to the highest int.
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
    // End of file reads 0 bytes and so gives 0, as does anything short of a whole int.
    return got == static_cast<ssize_t>(sizeof(childError)) ? childError : 0;
}

int waitForChild(pid_t child, int options, int& status)
{
    pid_t result;
    do {
        // With WNOHANG, 0 means the child still runs; a positive result is the id of the child
        // just reaped, and -1 means there is no such child to wait for.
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
    // Close-on-exec is what signals success: a working exec closes the child's write end and the
    // parent's read meets end of file.
    if (::pipe2(report, O_CLOEXEC) != 0) {
        errorNumber = errno;
        return false;
    }
    // Taken before the fork so that the child can compare it with its parent's id.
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
        // Had the parent died before prctl took effect, no death signal would ever come; the
        // changed parent id reveals that, and the child ends itself.
        if (::getppid() != parent)
            ::_exit(0);
        launch.exec(report[1]);
    }
    ::close(report[1]);
    // The parent's own write end must be closed before this, or the read would never see end of
    // file after a successful exec.
    const int childError = readExecReport(report[0]);
    if (childError != 0) {
        // The child has exited after its failed exec; waiting for it keeps it from lingering as a
        // zombie. processId stays -1.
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
    // waitpid takes 0 and negative ids as groups of children, so they must not reach it.
    if (processId <= 0)
        return false;
    int status = 0;
    const int result = waitForChild(processId, WNOHANG, status);
    if (result == 0)
        return true;
    // The call that first sees the end reaps the child and is the only one to get its exit status;
    // later calls return false with -1.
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
    // For "12 (a) b) T 1" the last ')' is the one before " T", so the state is two places on. A
    // vanished process leaves the text empty and ends here.
    if (close == std::string::npos || close + 2 >= text.size())
        return false;
    const char state = text[close + 2];
    // 'T' is a stop by a signal, 't' a stop by a tracer.
    return state == 'T' || state == 't';
}

ChildEnding endChild(int processId, int ownEndMilliseconds, int endMilliseconds)
{
    ChildEnding ending;
    // kill would take 0 or a negative id as a whole group of processes.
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
            // The child is looked at before the clock, so even a time already past allows one
            // check.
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
    // Both waits count from the call, not from each other: with 2000 and 5000, the child has 2
    // seconds to itself and about 3 more after SIGTERM. With 5000 and 3000, the minimum makes it 3
    // seconds, then SIGTERM, one more look and the kill.
    int result = waitUntil(std::min(ownEndMilliseconds, endMilliseconds), stopped);
    if (result != 0)
        return ended(ChildEnd::kByItself, result);
    if (!stopped()) {
        ::kill(processId, SIGTERM);
        result = waitUntil(endMilliseconds, stopped);
        if (result != 0)
            return ended(ChildEnd::kAsked, result);
    }
    // Must be read before the kill, after which the stopped state is gone.
    ending.wasStopped = stopped();
    // A kill ends a stopped child as well; the wait for it is short.
    ::kill(processId, SIGKILL);
    // The child was not reaped above, so its id cannot have passed to another process. This wait
    // blocks, since SIGKILL cannot be caught or ignored.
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
    // Loaded once, so the pointer tested is the pointer called even if another thread changes the
    // source in between.
    if (const TickSource source = gTickSource.load())
        return source();
    using namespace std::chrono;
    // Set at the first call that reaches this line, so the monotonic ticks count from about 0
    // there and not from system start.
    static const steady_clock::time_point start = steady_clock::now();
    const long long elapsed = duration_cast<milliseconds>(steady_clock::now() - start).count();
    // After 2147483646 comes 0, about 24.8 days on, so a later tick can be smaller than an earlier
    // one.
    return static_cast<int32_t>(elapsed % 0x7fffffffLL);
}

void sleepMilliseconds(int milliseconds)
{
    // Without the test, -1 would be cast to 4294967295 and sleep for weeks.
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
    // 1.0 itself can come up, so scaling by a count can give the count itself.
    return static_cast<double>(std::rand()) / static_cast<double>(RAND_MAX);
}

int random15()
{
    // Keeps the upper 15 bits: the highest value, 2147483647, becomes 32767.
    return std::rand() >> 16; // glibc's rand() gives 31 bits
}

void seedRandom(unsigned seed)
{
    // randomUnit and random15 draw from this one sequence, so a call to either shifts what the
    // other returns next.
    std::srand(seed);
}

bool parseIpAddress(const std::string& text, std::array<uint8_t, 16>& bytes)
{
    in_addr v4{};
    if (::inet_pton(AF_INET, text.c_str(), &v4) == 1) {
        bytes.fill(0);
        bytes[10] = 0xff;
        bytes[11] = 0xff;
        std::memcpy(&bytes[12], &v4, 4);
        return true;
    }
    in6_addr v6{};
    // "fe80::1%eth0" is parsed as "fe80::1"; without '%' the whole text is used. On failure bytes
    // is left untouched.
    if (::inet_pton(AF_INET6, text.substr(0, text.find('%')).c_str(), &v6) != 1)
        return false;
    std::memcpy(bytes.data(), &v6, 16);
    return true;
}

std::string ipAddressText(const std::array<uint8_t, 16>& bytes)
{
    in6_addr v6{};
    std::memcpy(&v6, bytes.data(), 16);
    char text[INET6_ADDRSTRLEN] = {};
    if (IN6_IS_ADDR_V4MAPPED(&v6))
        ::inet_ntop(AF_INET, &v6.s6_addr[12], text, sizeof text);
    else
        ::inet_ntop(AF_INET6, &v6, text, sizeof text);
    return text;
}

bool localTime(std::tm& result)
{
    const std::time_t now = std::time(nullptr);
    // localtime_r fills the caller's struct rather than a static one shared between threads.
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
// A handler may interrupt at any point, so it only stores to this type, which is made for that.
// Nothing here clears it: once set, the request to quit stands.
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
    // LONG_MAX stands for no limit, here and in descriptorLimit.
    previous = files.rlim_cur == RLIM_INFINITY ? LONG_MAX : static_cast<long>(files.rlim_cur);
    // Set early, so that both values are equal when there is nothing to raise or setrlimit fails.
    raised = previous;
    if (files.rlim_cur == files.rlim_max)
        return true;
    // A process may raise its soft limit up to the hard one without special rights.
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
    // The folder has one entry per open descriptor, besides "." and "..", which are skipped. With
    // 0, 1 and 2 open, the count reaches 4 and the result is 3.
    while (const dirent* const entry = ::readdir(folder))
        count += entry->d_name[0] != '.' ? 1 : 0;
    ::closedir(folder);
    // The folder's own descriptor was counted.
    return std::max(count - 1, 0L);
}

void releaseFreeMemory()
{
    ::malloc_trim(0);
}

} // namespace platform
