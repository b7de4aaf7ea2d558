/*
 * Sums the time spent in each section and writes the sums as one line of milliseconds per frame. A
 * Scope reads the clock when it is made and adds the difference when it ends; endFrame() prints
 * the sums and zeroes them. All share one Profile, which reads the environment once, on first use.
 * Nothing here locks, so scopes and endFrame() belong on one thread.
 */
#include "client/app/FrameProfile.h"

#include <GL/gl.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace frameprofile {
namespace {

bool gThreadClock = false;

long long nowNanoseconds()
{
    if (gThreadClock) {
        timespec now{};
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return now.tv_sec * 1000000000LL + now.tv_nsec;
    }
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The log file and the frame being measured; made on first use, closed at exit.
class Profile {
public:
    Profile()
    {
        const char* const path = std::getenv("QTV_FRAME_LOG");
        if (path && *path)
            mFile = std::fopen(path, "w");
        const char* const finish = std::getenv("QTV_FRAME_LOG_FINISH");
        mFinish = mFile && finish && std::strcmp(finish, "1") == 0;
        const char* const clock = std::getenv("QTV_FRAME_LOG_CLOCK");
        gThreadClock = mFile && clock && std::strcmp(clock, "thread") == 0;
        // Read after the clock is chosen, so the first frame starts and ends on the same clock.
        mFrameStarted = nowNanoseconds();
    }

    ~Profile()
    {
        if (mFile)
            std::fclose(mFile);
    }

    bool on() const { return mFile != nullptr; }
    bool finish() const { return mFinish; }

    // A scope inside another adds its time to both sections.
    void add(Section section, long long nanoseconds) { mSections[section] += nanoseconds; }

    void endFrame()
    {
        const long long now = nowNanoseconds();
        // Nanoseconds to milliseconds: 16700000 is written as 16.700.
        std::fprintf(mFile, "%.3f", (now - mFrameStarted) / 1e6);
        for (long long& section : mSections) {
            std::fprintf(mFile, " %.3f", section / 1e6);
            section = 0;
        }
        std::fputc('\n', mFile);
        if (++mFrames % 30 == 0)
            std::fflush(mFile);
        // Taken before the writing, so the cost of the log line falls into the next frame.
        mFrameStarted = now;
    }

private:
    std::FILE* mFile = nullptr;
    bool mFinish = false;
    long long mFrameStarted = 0;
    long long mSections[kSectionCount] = {};
    long mFrames = 0;
};

Profile& profile()
{
    static Profile instance;
    return instance;
}

} // namespace

bool enabled()
{
    return profile().on();
}

Scope::Scope(Section section) : mSection(section), mStarted(profile().on() ? nowNanoseconds() : 0) {}

Scope::~Scope()
{
    Profile& measured = profile();
    if (!measured.on())
        return;
    // Must precede the clock reading below, or the wait would not be counted.
    if (measured.finish())
        glFinish();
    measured.add(mSection, nowNanoseconds() - mStarted);
}

void endFrame()
{
    if (profile().on())
        profile().endFrame();
}

} // namespace frameprofile
