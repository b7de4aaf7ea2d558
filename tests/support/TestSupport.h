#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace testsupport {

// A fresh directory below /tmp, removed with everything in it when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return mPath; }
    std::string file(const std::string& name) const { return mPath + "/" + name; }

private:
    std::string mPath;
};

struct ProgramResult {
    int exitStatus = -1; // -1 when the program did not exit normally
    std::string standardOutput;
    std::string standardError;
};

// Runs a program to its end with extra "NAME=value" environment entries and a working directory.
ProgramResult runProgram(const std::string& path, const std::vector<std::string>& arguments,
                         const std::vector<std::string>& environment, const std::string& workingDirectory,
                         const std::string& standardInput = std::string());

std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& contents);
std::vector<std::string> readLines(const std::string& path);

// A port whose number and the next one are free for TCP and UDP, as the system hands them
// out: for a server's CORBA port and its address service.
int freePortPair();

std::string sourceDir();
std::string programDir();
std::string fixture(const std::string& relative);

// Makes the directory the working directory for the life of the object.
class WorkingDirectory {
public:
    explicit WorkingDirectory(const std::string& path);
    ~WorkingDirectory();

private:
    std::string mPrevious;
};

// The suite's one time scale. Every deadline of the tests goes through it, so that a slow or
// busy machine, or an instrumented build, waits longer instead of failing: the factor is
// QTV_TEST_TIME_SCALE (a number from 1 to 100, default 1; anything else counts as 1).
double timeScale();
// A deadline of the tests in milliseconds, times the scale.
int scaledMilliseconds(int milliseconds);
std::chrono::milliseconds scaledDuration(std::chrono::milliseconds duration);

// A time in whole milliseconds, for a test's measures and messages.
inline int wholeMilliseconds(std::chrono::steady_clock::duration duration)
{
    return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(duration).count());
}

// Waits until the condition holds, polling; false when time ran out. The timeout is scaled.
bool waitUntil(const std::function<bool()>& condition, int timeoutMilliseconds);

// The last lines of a text file, each indented, for the message of a wait that ran out.
std::string lastLines(const std::string& path, int count = 20);

// Environment entries for a program of the tests that draws with OpenGL: Mesa's software
// renderer starts a drawing thread per processor, and a run of many tests side by side would
// ask for many times the machine's processors. Two threads each, unless LP_NUM_THREADS is set
// already (then the program inherits it).
std::vector<std::string> drawingEnvironment();

// Whether the child process is still running; once it has ended, reaps it, keeps its exit
// status (-1 when a signal ended it) and forgets its pid.
bool childRunning(int& pid, int& exitStatus);

// User and system time of a process so far, in seconds; -1 when it cannot be read.
double cpuSeconds(int pid);
// The same for each of the process's threads, by thread id.
std::map<int, double> threadCpuSeconds(int pid);

// A number of /proc/<pid>/status ("VmRSS", "Threads"...); -1 when it cannot be read.
long processStatusNumber(int pid, const std::string& field);
// Resident memory of a process in kB; -1 when it cannot be read.
inline long residentKilobytes(int pid) { return processStatusNumber(pid, "VmRSS"); }
inline int threadCount(int pid) { return static_cast<int>(processStatusNumber(pid, "Threads")); }

} // namespace testsupport
