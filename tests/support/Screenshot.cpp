/*
 * Runs xwd to dump the X root window into a temporary file, decodes that file into a row-by-row
 * array of Rgb values and answers colour questions about it. capture hands the file to load, which
 * replaces the held picture only once the header and the file size have passed its checks. The
 * measuring methods read through pixel, which gives black outside the picture, so a rectangle may
 * reach over the edge and an empty picture can still be asked.
 */
#include "support/Screenshot.h"

#include "support/TestSupport.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <set>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

namespace {

// The header's words are stored most significant byte first, whatever the host's order. The casts
// through uint8_t keep a negative char from spreading its sign bits: byte 0xFF counts as 255. The
// caller makes sure that at + 3 lies inside the data.
uint32_t bigEndianWord(const std::string& data, size_t at)
{
    return (uint32_t(uint8_t(data[at])) << 24) | (uint32_t(uint8_t(data[at + 1])) << 16) |
           (uint32_t(uint8_t(data[at + 2])) << 8) | uint32_t(uint8_t(data[at + 3]));
}

// The lowest set bit's position, to turn a channel mask into a shift.
int maskShift(uint32_t mask)
{
    int shift = 0;
    // Mask 0x00FF00 gives 8. The test for zero ends the loop for an empty mask, which gives 0.
    while (mask != 0 && (mask & 1u) == 0) {
        mask >>= 1;
        ++shift;
    }
    return shift;
}

} // namespace

bool near(Rgb a, Rgb b, int tolerance)
{
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

Screenshot Screenshot::take(const std::string& display)
{
    Screenshot shot;
    if (!shot.capture(display))
        shot = Screenshot();
    return shot;
}

bool Screenshot::capture(const std::string& display)
{
    TempDir folder;
    const std::string path = folder.file("screen.xwd");
    std::vector<std::string> environment;
    if (!display.empty())
        environment.push_back("DISPLAY=" + display);
    const ProgramResult result = runProgram("/usr/bin/xwd", {"-root", "-silent", "-out", path}, environment, std::string());
    // The file is read only after exit status 0, so what a failed xwd left behind is not taken for
    // a picture.
    return result.exitStatus == 0 && load(path);
}

bool Screenshot::load(const std::string& path)
{
    const std::string data = readFile(path);
    // The last word read below starts at byte 76, so 100 bytes cover all the fixed offsets.
    if (data.size() < 100)
        return false;
    // Header words: size, version, format, depth, width, height, x offset, byte order,
    // bitmap unit, bit order, pad, bits per pixel, bytes per line, visual class, masks...
    const uint32_t headerSize = bigEndianWord(data, 0);
    const uint32_t format = bigEndianWord(data, 8);
    const int width = static_cast<int>(bigEndianWord(data, 16));
    const int height = static_cast<int>(bigEndianWord(data, 20));
    const uint32_t byteOrder = bigEndianWord(data, 28);
    const uint32_t bitsPerPixel = bigEndianWord(data, 44);
    const uint32_t bytesPerLine = bigEndianWord(data, 48);
    const uint32_t redMask = bigEndianWord(data, 56);
    const uint32_t greenMask = bigEndianWord(data, 60);
    const uint32_t blueMask = bigEndianWord(data, 64);
    const uint32_t colourEntries = bigEndianWord(data, 76);
    const uint32_t bytesPerPixel = bitsPerPixel / 8;
    if (format != 2 || (bytesPerPixel != 3 && bytesPerPixel != 4) || width <= 0 || height <= 0)
        return false;
    // The colour table of 12 bytes an entry lies between header and pixels: a header of 100 bytes
    // and 256 entries put the first pixel at 3172.
    const size_t pixelsAt = headerSize + size_t(colourEntries) * 12;
    if (data.size() < pixelsAt + size_t(bytesPerLine) * height)
        return false;

    // No member is touched before this point, so a failed load keeps the earlier picture.
    mWidth = width;
    mHeight = height;
    mPixels.assign(size_t(width) * height, Rgb());
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const size_t at = pixelsAt + size_t(y) * bytesPerLine + size_t(x) * bytesPerPixel;
            uint32_t value = 0;
            for (uint32_t i = 0; i < bytesPerPixel; ++i) {
                const uint32_t byte = uint8_t(data[at + i]);
                // Byte order 0 puts the least significant byte first: bytes 11 22 33 become
                // 0x332211, and 0x112233 in the other order.
                value |= byteOrder == 0 ? byte << (8 * i) : byte << (8 * (bytesPerPixel - 1 - i));
            }
            Rgb& rgb = mPixels[size_t(y) * width + x];
            rgb.r = uint8_t((value & redMask) >> maskShift(redMask));
            rgb.g = uint8_t((value & greenMask) >> maskShift(greenMask));
            rgb.b = uint8_t((value & blueMask) >> maskShift(blueMask));
        }
    }
    return true;
}

Rgb Screenshot::pixel(int x, int y) const
{
    if (x < 0 || y < 0 || x >= mWidth || y >= mHeight)
        return Rgb();
    return mPixels[size_t(y) * mWidth + x];
}

double Screenshot::shareNear(int x, int y, int width, int height, Rgb colour, int tolerance) const
{
    if (width <= 0 || height <= 0)
        return 0.0;
    long matching = 0;
    // Points outside the picture count as black and stay in the divisor.
    for (int row = y; row < y + height; ++row)
        for (int column = x; column < x + width; ++column)
            matching += near(pixel(column, row), colour, tolerance) ? 1 : 0;
    return double(matching) / (double(width) * height);
}

int Screenshot::distinctColours(int x, int y, int width, int height) const
{
    std::set<uint32_t> colours;
    for (int row = y; row < y + height; ++row)
        for (int column = x; column < x + width; ++column) {
            const Rgb rgb = pixel(column, row);
            // One key per colour: (140, 180, 230) becomes 0x8CB4E6.
            colours.insert((uint32_t(rgb.r) << 16) | (uint32_t(rgb.g) << 8) | rgb.b);
        }
    return int(colours.size());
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
    // Integer division drops the fraction: a sum of 14 over the 9 points of half 1 gives 1.
    return Rgb{static_cast<int>(sum[0] / count), static_cast<int>(sum[1] / count), static_cast<int>(sum[2] / count)};
}

int colourDistance(const Rgb& a, const Rgb& b)
{
    return std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
}

} // namespace testsupport
