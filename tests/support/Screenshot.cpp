#include "support/Screenshot.h"

#include "support/TestSupport.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

namespace {

bool socketExists(int display)
{
    struct stat info;
    return ::stat(("/tmp/.X11-unix/X" + std::to_string(display)).c_str(), &info) == 0;
}

uint32_t bigEndianWord(const std::string& data, size_t offset)
{
    uint32_t value = 0;
    for (size_t k = 0; k < 4; ++k)
        value = (value << 8) | static_cast<unsigned char>(data[offset + k]);
    return value;
}

} // namespace

OwnDisplay::OwnDisplay(int width, int height)
{
    // Display numbers of several test programs may race; the lock file of the server decides.
    const int first = 100 + static_cast<int>(::getpid() % 400);
    for (int display = first; display < first + 40; ++display) {
        if (socketExists(display) || ::access(("/tmp/.X" + std::to_string(display) + "-lock").c_str(), F_OK) == 0)
            continue;
        const std::string name = ":" + std::to_string(display);
        const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
        const pid_t pid = ::fork();
        if (pid == 0) {
            const int quiet = ::open("/dev/null", O_WRONLY);
            ::dup2(quiet, 1);
            ::dup2(quiet, 2);
            ::execlp("Xvfb", "Xvfb", name.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp", "-noreset",
                     static_cast<char*>(nullptr));
            ::_exit(127);
        }
        if (pid < 0)
            return;
        // Ready once its socket exists; a server that lost the race for the number ends.
        for (int wait = 0; wait < 200; ++wait) {
            int status = 0;
            if (::waitpid(pid, &status, WNOHANG) == pid)
                break;
            if (socketExists(display)) {
                mPid = pid;
                mName = name;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
    }
}

OwnDisplay::~OwnDisplay()
{
    if (mPid <= 0)
        return;
    ::kill(mPid, SIGTERM);
    ::waitpid(mPid, nullptr, 0);
}

Screenshot Screenshot::take(const std::string& display)
{
    Screenshot shot;
    const ProgramResult result = runProgram("/usr/bin/xwd", {"-root", "-silent", "-display", display}, {}, "/");
    const std::string& data = result.standardOutput;
    if (result.exitStatus != 0 || data.size() < 100)
        return shot;
    // The header: 25 big-endian words, then the window name, then the colour map.
    const uint32_t headerSize = bigEndianWord(data, 0);
    const uint32_t depth = bigEndianWord(data, 12);
    const int width = static_cast<int>(bigEndianWord(data, 16));
    const int height = static_cast<int>(bigEndianWord(data, 20));
    const uint32_t byteOrder = bigEndianWord(data, 28);
    const uint32_t bitsPerPixel = bigEndianWord(data, 44);
    const uint32_t bytesPerLine = bigEndianWord(data, 48);
    const uint32_t colourEntries = bigEndianWord(data, 76);
    const size_t pixelsStart = headerSize + static_cast<size_t>(colourEntries) * 12;
    // Xvfb packs depth 24 into 32 or 24 bits a pixel, depending on its pixmap formats.
    const uint32_t bytesPerPixel = bitsPerPixel / 8;
    if (depth != 24 || (bytesPerPixel != 3 && bytesPerPixel != 4)
        || data.size() < pixelsStart + static_cast<size_t>(bytesPerLine) * height)
        return shot;

    shot.mWidth = width;
    shot.mHeight = height;
    shot.mPixels.resize(static_cast<size_t>(width) * height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const unsigned char* const p =
                reinterpret_cast<const unsigned char*>(data.data()) + pixelsStart + y * bytesPerLine + x * bytesPerPixel;
            // LSB first: B, G, R (, X) in memory; MSB first: (X,) R, G, B.
            Rgb& out = shot.mPixels[static_cast<size_t>(y) * width + x];
            if (byteOrder == 0)
                out = Rgb{p[2], p[1], p[0]};
            else
                out = Rgb{p[bytesPerPixel - 3], p[bytesPerPixel - 2], p[bytesPerPixel - 1]};
        }
    }
    return shot;
}

Rgb Screenshot::pixel(int x, int y) const
{
    if (x < 0 || y < 0 || x >= mWidth || y >= mHeight)
        return Rgb();
    return mPixels[static_cast<size_t>(y) * mWidth + x];
}

Rgb Screenshot::average(int x, int y, int half) const
{
    long sum[3] = {0, 0, 0};
    long count = 0;
    for (int dy = -half; dy <= half; ++dy) {
        for (int dx = -half; dx <= half; ++dx) {
            const Rgb p = pixel(x + dx, y + dy);
            sum[0] += p.r;
            sum[1] += p.g;
            sum[2] += p.b;
            ++count;
        }
    }
    return Rgb{static_cast<int>(sum[0] / count), static_cast<int>(sum[1] / count), static_cast<int>(sum[2] / count)};
}

int colourDistance(const Rgb& a, const Rgb& b)
{
    return std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
}

} // namespace testsupport
