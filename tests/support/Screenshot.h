#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

struct Rgb {
    int r = 0;
    int g = 0;
    int b = 0;
};

// A picture of the whole X screen taken with "xwd -root -silent", read into plain RGB.
// Pixels are addressed from the top-left corner, as X does.
class Screenshot {
public:
    // Empty (width 0) when xwd fails or writes something else.
    static Screenshot take(const std::string& display);
    // False when xwd could not run or its output is not a picture this reader knows.
    // An empty display is the one of DISPLAY.
    bool capture(const std::string& display = std::string());
    // Reads an XWD file (Z format, 24 or 32 bits a pixel, true colour).
    bool load(const std::string& path);

    int width() const { return mWidth; }
    int height() const { return mHeight; }
    Rgb pixel(int x, int y) const;
    // The mean colour of the square of side 2 half + 1 about the point.
    Rgb average(int x, int y, int half) const;
    // The share of pixels of the rectangle within the tolerance of the colour, 0..1.
    double shareNear(int x, int y, int width, int height, Rgb colour, int tolerance) const;
    // The number of different colours in the rectangle (a blank area has one).
    int distinctColours(int x, int y, int width, int height) const;

private:
    int mWidth = 0;
    int mHeight = 0;
    std::vector<Rgb> mPixels;
};

// The largest difference of one component.
int colourDistance(const Rgb& a, const Rgb& b);
bool near(Rgb a, Rgb b, int tolerance);

} // namespace testsupport
