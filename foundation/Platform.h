#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// The small corner of the system that talks to the operating system directly.
namespace platform {

// Empty when the variable is not set.
std::string getEnvironment(const std::string& name);
bool hasEnvironment(const std::string& name);
void unsetEnvironment(const std::string& name);

// The folder for per-user application data: $APPDATA, else $XDG_CONFIG_HOME, else
// $HOME/.config; empty when none is known. Never ends with '/'.
std::string applicationDataFolder();

std::string currentDirectory();
// The running program's own file, as the kernel knows it (a program started through PATH or
// a link too); empty when it cannot be read.
std::string runningProgramPath();
bool isAbsolutePath(const std::string& path);
// Turns '\' separators of names from data files into '/'.
std::string normalisePath(const std::string& path);
bool pathExists(const std::string& path);
bool isRegularFile(const std::string& path);
bool isDirectory(const std::string& path);
// Creates one directory level, readable by its owner only; true when it exists afterwards.
bool makeDirectory(const std::string& path);
// Copies a file; the copy is readable by its owner only.
bool copyFile(const std::string& from, const std::string& to);
// Writes the text to a temporary file beside path and renames it over path.
bool writeFileAtomically(const std::string& path, const std::string& contents);
// Names of the regular files in a directory, sorted; false when it cannot be read.
// opened tells whether the listing started at all.
bool listDirectory(const std::string& path, std::vector<std::string>& names, int& errorNumber, bool& opened);
// One line per entry; a trailing CR of each line is dropped.
bool readTextLines(const std::string& path, std::vector<std::string>& lines);

// Everything a forked child needs to exec a program, built before the fork: the parent may
// have other threads, and their locks (the allocator's among them) stay taken in the child,
// which may therefore only make async-signal-safe calls. The environment is this process's,
// with the extra entries ("NAME=value") replacing or adding variables, and a bare name
// ("NAME") removing one; of two extra entries for one variable, the later one wins.
class ChildLaunch {
public:
    ChildLaunch(const std::string& path, const std::vector<std::string>& arguments,
                const std::vector<std::string>& extraEnvironment);
    // The vectors of pointers point into the object's own strings: a copy would point into
    // the original's, a move would leave the original pointing into nothing.
    ChildLaunch(const ChildLaunch&) = delete;
    ChildLaunch& operator=(const ChildLaunch&) = delete;
    ChildLaunch(ChildLaunch&&) = delete;
    ChildLaunch& operator=(ChildLaunch&&) = delete;

    // In the child: standard streams on /dev/null, every other descriptor but reportFd
    // closed (all of them, up to the process's limit of open descriptors as it was when the
    // launch was built), then the exec; a failed exec writes its error number to reportFd.
    [[noreturn]] void exec(int reportFd) const;
    // In the child: the exec with the descriptors as they are; status 127 when it fails.
    [[noreturn]] void execAsIs() const;

private:
    std::vector<std::string> mArgumentTexts;
    std::vector<char*> mArgv;
    std::vector<std::string> mEnvironmentTexts;
    std::vector<char*> mEnvp;
    // One more than the highest descriptor the process may have open.
    long mDescriptorLimit = 0;
};

// Starts a program as a child of this process, in a session of its own with its standard
// streams on /dev/null, with an argument vector and no shell. The child is sent SIGTERM
// when this process dies without stopping it. processId is the child's id on success.
bool spawnChild(const std::string& path, const std::vector<std::string>& arguments,
                const std::vector<std::string>& extraEnvironment, int& errorNumber, int& processId);
// True while the child started by spawnChild runs; an ended child is reaped.
bool childRunning(int processId);
// The same, and for a child that has ended its exit status (-1 when a signal ended it).
bool childRunning(int processId, int& exitStatus);
// How endChild saw a child end.
enum class ChildEnd {
    kByItself, // within the time it was given, unasked
    kAsked,    // after it was asked to end
    kKilled,   // it was still there when the time was up, or it was stopped
    kUnknown,  // no child of ours by that id (any more)
};
struct ChildEnding {
    ChildEnd how = ChildEnd::kUnknown;
    int exitStatus = -1; // -1 when a signal ended it
    int milliseconds = 0; // from the call to its end
    bool wasStopped = false; // killed because it was stopped
};
// Ends a child started by spawnChild within endMilliseconds (and the moment a kill takes),
// whatever it does: it is given up to ownEndMilliseconds to end by itself, then asked to end
// (SIGTERM), then killed once endMilliseconds have passed since the call. A child that is
// stopped (by a signal or a debugger) can neither end by itself nor take the request: it is
// killed at once. It is reaped in every case.
ChildEnding endChild(int processId, int ownEndMilliseconds, int endMilliseconds);
// Whether the process is stopped (by a signal or a debugger); false when it is gone.
bool processStopped(int processId);
// This process's id: a forked child's differs from its parent's.
int currentProcessId();

// Milliseconds of a monotonic clock, modulo 0x7fffffff, so never negative.
int32_t ticks();
// Where ticks() reads the time from: a test sets a clock of its own (one about to wrap, say);
// nullptr gives ticks() back its monotonic clock. The source may be read from any thread.
using TickSource = int32_t (*)();
void setTickSource(TickSource source);
void sleepMilliseconds(int milliseconds);
// Processor time the calling thread has used, in milliseconds.
double threadCpuMilliseconds();

// Random numbers: a value in [0, 1] and one in [0, 32767].
double randomUnit();
int random15();
void seedRandom(unsigned seed);

// The 16 bytes of an IP address written as text: an IPv6 address as it stands (a zone after
// "%" left out), an IPv4 one mapped into IPv6 (::ffff:a.b.c.d); false for any other text.
bool parseIpAddress(const std::string& text, std::array<uint8_t, 16>& bytes);
// The text of those bytes: an IPv4-mapped address in dotted form, any other in IPv6's.
std::string ipAddressText(const std::array<uint8_t, 16>& bytes);

// SIGTERM and SIGINT then only set a flag that the main loop polls, so that the program
// ends through its normal quit path (settings saved, exit status 0).
void installQuitSignals();
bool quitSignalReceived();

// Raises the soft limit of open descriptors to the hard limit; previous and raised are the
// soft limit before and after (equal when it was at the hard limit already). False when the
// limits cannot be read or set.
bool raiseDescriptorLimit(long& previous, long& raised);
// The soft limit of open descriptors; -1 when it cannot be read.
long descriptorLimit();
// How many descriptors the process has open now; -1 when they cannot be counted.
long openDescriptorCount();

// Hands the memory the allocator keeps free back to the system, after a big release (the end
// of a game), so that what a game took is not held while the program waits in its menu.
void releaseFreeMemory();

} // namespace platform

#include <ctime>
namespace platform {
// The local wall-clock time; false when it cannot be had.
bool localTime(std::tm& result);
// Ends the process at once: no static destructor runs under threads that still live.
[[noreturn]] void exitImmediately(int status);
}
