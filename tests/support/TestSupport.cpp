/*
 * Gives tests shared tools for scratch files, ports, child processes, scaled waits and process
 * measurements, using POSIX calls and Linux's /proc. runProgram builds on the file helpers: it
 * keeps a child's three standard streams as files in a TempDir and reads the output back once the
 * child has ended. Polling waits and deadlines get their length from timeScale, which fixes its
 * value at first use. The /proc readers return -1 or leave out an entry for a process or thread
 * that has gone, so callers can sample something that may end at any moment.
 */
#include "support/TestSupport.h"

#include "foundation/Platform.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

TempDir::TempDir()
{
    // mkdtemp overwrites the six X characters in place, so this must be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/qtv-test-XXXXXX";
    const char* made = ::mkdtemp(pattern);
    if (!made)
        throw std::runtime_error("mkdtemp failed");
    mPath = made;
}

TempDir::~TempDir()
{
    // With an error_code, a failed removal is dropped; the throwing overload would end the process
    // from a destructor.
    std::error_code ignored;
    std::filesystem::remove_all(mPath, ignored);
}

// A file that cannot be opened reads as an empty string, the same as an empty file.
std::string readFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

void writeFile(const std::string& path, const std::string& contents)
{
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    // A bare file name has an empty parent path, and there is no directory to create for it.
    if (!parent.empty())
        std::filesystem::create_directories(parent);
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << contents;
}

// A final newline adds no empty last line: "a\nb\n" gives two lines, while "a\n\nb" gives three.
std::vector<std::string> readLines(const std::string& path)
{
    std::vector<std::string> lines;
    std::istringstream text(readFile(path));
    std::string line;
    while (std::getline(text, line))
        lines.push_back(line);
    return lines;
}

namespace {

// Binds a socket of the type to the loopback port (0: any free one); -1 when taken.
int bindLoopback(int type, int port, int& boundTo)
{
    const int socket = ::socket(AF_INET, type, 0);
    if (socket < 0)
        return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    // INADDR_ANY covers every local IPv4 address, so the bind fails if the port is held on one of
    // them.
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    socklen_t length = sizeof(address);
    // getsockname overwrites address with the port really bound, which is how a request for port 0
    // learns its number.
    if (::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0
        || ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(socket);
        return -1;
    }
    boundTo = ntohs(address.sin_port);
    return socket;
}

} // namespace

namespace {

// The first port of the range the system hands out to outgoing connections.
int firstEphemeralPort()
{
    std::ifstream range("/proc/sys/net/ipv4/ip_local_port_range");
    int first = 0;
    int last = 0;
    // Both numbers must parse; otherwise 32768 stands in for the start of the range.
    return range >> first >> last && first > 0 ? first : 32768;
}

} // namespace

int freePortPair()
{
    // The pair comes from below the range of outgoing connections: a port found free there
    // could be taken by any test's connection (some open thousands) before the server binds it.
    // Parallel tests draw at random, so two of them rarely try the same pair; the draw stays
    // below the game's default ports (32100 and 32101), which some tests hold themselves.
    constexpr int kLowest = 10000;
    // Subtracting 2 keeps port + 1 below the range too: if it starts at 20000, highest is 19998
    // and the pair ends at 19999.
    const int highest = std::min(32000, firstEphemeralPort() - 2);
    std::mt19937 draw(std::random_device{}());
    std::uniform_int_distribution<int> candidates(kLowest, std::max(kLowest, highest));
    for (int attempt = 0; attempt < 200; ++attempt) {
        int port = 0;
        // When the range starts so low that no room is left above kLowest, port 0 lets the system
        // choose instead.
        const int first = bindLoopback(SOCK_STREAM, highest > kLowest ? candidates(draw) : 0, port);
        // Port 65535 has no successor, so it cannot begin a pair.
        if (first < 0 || port >= 65535) {
            if (first >= 0)
                ::close(first);
            continue;
        }
        int same = 0;
        // The first socket stays open while the other three are tried, so the number cannot be
        // lost in between. One failed bind rejects the pair.
        const int sockets[] = {first, bindLoopback(SOCK_DGRAM, port, same), bindLoopback(SOCK_STREAM, port + 1, same),
                               bindLoopback(SOCK_DGRAM, port + 1, same)};
        bool free = true;
        // Each socket that opened is closed, whether or not the pair is free. The caller gets only
        // a number and has to bind it itself.
        for (const int socket : sockets) {
            free = free && socket >= 0;
            if (socket >= 0)
                ::close(socket);
        }
        if (free)
            return port;
    }
    throw std::runtime_error("no free pair of ports");
}

std::string sourceDir() { return QTV_SOURCE_DIR; }
std::string programDir() { return QTV_PROGRAM_DIR; }
std::string fixture(const std::string& relative) { return std::string(QTV_FIXTURE_DIR) + "/" + relative; }

ProgramResult runProgram(const std::string& path, const std::vector<std::string>& arguments,
                         const std::vector<std::string>& environment, const std::string& workingDirectory,
                         const std::string& standardInput)
{
    // Files instead of pipes mean that a program with much output never blocks on a full pipe
    // while the parent sits in waitpid. The directory goes when this function returns, after both
    // outputs have been read.
    TempDir streams;
    const std::string outPath = streams.file("out");
    const std::string errPath = streams.file("err");
    const std::string inPath = streams.file("in");
    writeFile(inPath, standardInput);

    // Built before the fork: the child of a threaded process may only exec.
    const platform::ChildLaunch launch(path, arguments, environment);
    const pid_t child = ::fork();
    if (child == 0) {
        // _exit leaves without running the parent's exit handlers or flushing its copied stdio
        // buffers. The stream paths are absolute, so changing directory first does not affect the
        // opens below.
        if (!workingDirectory.empty() && ::chdir(workingDirectory.c_str()) != 0)
            ::_exit(126);
        const int in = ::open(inPath.c_str(), O_RDONLY);
        const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(err, 2);
        launch.execAsIs();
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ProgramResult result;
    result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.standardOutput = readFile(outPath);
    result.standardError = readFile(errPath);
    return result;
}

WorkingDirectory::WorkingDirectory(const std::string& path)
{
    // Saved before the change: if the next line throws, the destructor never runs and the
    // directory is still the old one. The working directory belongs to the whole process, so
    // nested objects must end in reverse order.
    mPrevious = std::filesystem::current_path().string();
    std::filesystem::current_path(path);
}

WorkingDirectory::~WorkingDirectory()
{
    std::error_code ignored;
    std::filesystem::current_path(mPrevious, ignored);
}

double timeScale()
{
    // Evaluated once, so changing the variable later in the process has no effect.
    static const double scale = [] {
        const char* text = std::getenv("QTV_TEST_TIME_SCALE");
        if (!text || !*text)
            return 1.0;
        char* end = nullptr;
        const double value = std::strtod(text, &end);
        // Trailing text such as "2x" is refused by the end check. The negated range test also
        // refuses NaN, for which every comparison is false.
        if (*end != '\0' || !(value >= 1.0 && value <= 100.0))
            return 1.0;
        return value;
    }();
    return scale;
}

int scaledMilliseconds(int milliseconds)
{
    const double scaled = double(milliseconds) * timeScale();
    // Converting a double beyond int's range is undefined, so the result is capped first. At scale
    // 2.5, 5000 becomes 12500.
    return scaled >= double(std::numeric_limits<int>::max()) ? std::numeric_limits<int>::max() : int(scaled);
}

std::chrono::milliseconds scaledDuration(std::chrono::milliseconds duration)
{
    return std::chrono::milliseconds(
        static_cast<std::chrono::milliseconds::rep>(double(duration.count()) * timeScale()));
}

std::string lastLines(const std::string& path, int count)
{
    const std::vector<std::string> lines = readLines(path);
    // With 50 lines and a count of 20 this starts at index 30; a shorter file is shown whole.
    const size_t first = lines.size() > size_t(count) ? lines.size() - size_t(count) : 0;
    std::string text;
    for (size_t i = first; i < lines.size(); ++i)
        text += "    " + lines[i] + "\n";
    return text.empty() ? "    (nothing)\n" : text;
}

bool waitUntil(const std::function<bool()>& condition, int timeoutMilliseconds)
{
    using Clock = std::chrono::steady_clock;
    const auto end = Clock::now() + std::chrono::milliseconds(scaledMilliseconds(timeoutMilliseconds));
    while (Clock::now() < end) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // One last look catches a condition that came true during the final sleep, and gives a timeout
    // of 0 a single check.
    return condition();
}

std::vector<std::string> drawingEnvironment()
{
    if (std::getenv("LP_NUM_THREADS"))
        return {};
    return {"LP_NUM_THREADS=2"};
}

bool childRunning(int& pid, int& exitStatus)
{
    // waitpid takes 0 and negative numbers as groups of children, so such a pid could reap some
    // other child.
    if (pid <= 0)
        return false;
    int status = 0;
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == 0)
        return true;
    // If waitpid fails, exitStatus keeps the caller's value.
    if (done == pid)
        exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // A reaped pid may be given to a new process, so it must not be waited for again.
    pid = -1;
    return false;
}

namespace {

// Fields 14 and 15 of a stat line (a process's or a thread's), counted after the command
// name, which may hold blanks.
double statCpuSeconds(const std::string& statPath)
{
    std::ifstream file(statPath);
    std::string line;
    std::getline(file, line);
    // The name may itself contain ")", so the last one marks its end. From "42 (a b) S 1" the text
    // after it, skipping the blank, begins at "S".
    const size_t nameEnd = line.rfind(')');
    if (nameEnd == std::string::npos)
        return -1.0;
    std::istringstream fields(line.substr(nameEnd + 2));
    std::string field;
    unsigned long long user = 0;
    unsigned long long system = 0;
    // Field 3 (the state) comes first here.
    for (int number = 3; number <= 15 && fields >> field; ++number) {
        if (number == 14)
            user = std::stoull(field);
        if (number == 15)
            system = std::stoull(field);
    }
    // The fields count clock ticks: 250 ticks at 100 per second are 2.5 seconds.
    return double(user + system) / double(sysconf(_SC_CLK_TCK));
}

} // namespace

double cpuSeconds(int pid)
{
    return statCpuSeconds("/proc/" + std::to_string(pid) + "/stat");
}

std::map<int, double> threadCpuSeconds(int pid)
{
    std::map<int, double> seconds;
    const std::string folder = "/proc/" + std::to_string(pid) + "/task";
    std::error_code error;
    // With the error_code, a process that is already gone gives an empty map instead of an
    // exception.
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const int thread = std::atoi(entry.path().filename().c_str());
        const double used = thread > 0 ? statCpuSeconds(entry.path().string() + "/stat") : -1.0;
        // A thread that ended between the listing and the read gives -1 and is left out.
        if (used >= 0)
            seconds[thread] = used;
    }
    return seconds;
}

long processStatusNumber(int pid, const std::string& field)
{
    for (const std::string& line : readLines("/proc/" + std::to_string(pid) + "/status")) {
        // Requiring the colon right after the name stops "Vm" from matching "VmRSS". atol then
        // skips the blanks and stops at the unit, so "VmRSS:  1234 kB" gives 1234.
        if (line.size() > field.size() && line.compare(0, field.size(), field) == 0 && line[field.size()] == ':')
            return std::atol(line.c_str() + field.size() + 1);
    }
    return -1;
}

} // namespace testsupport
