#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

// An X server of the test's own (Xvfb on a free display number), so that no other test's
// windows share its screen. Stopped when the object goes.
class OwnDisplay {
public:
    OwnDisplay(int width, int height);
    ~OwnDisplay();
    OwnDisplay(const OwnDisplay&) = delete;
    OwnDisplay& operator=(const OwnDisplay&) = delete;

    // ":N", empty when the server did not start.
    const std::string& name() const { return mName; }
    bool isRunning() const { return !mName.empty(); }

private:
    std::string mName;
    int mPid = -1;
};

struct Rgb {
    int r = 0;
    int g = 0;
    int b = 0;
};

// The root window of a display as xwd writes it (depth 24), read into
// rows top to bottom.
class Screenshot {
public:
    // Empty (width 0) when xwd fails or writes something else.
    static Screenshot take(const std::string& display);

    int width() const { return mWidth; }
    int height() const { return mHeight; }
    // x from the left, y from the top.
    Rgb pixel(int x, int y) const;
    // The mean colour of the square of side 2 half + 1 about the point.
    Rgb average(int x, int y, int half) const;

private:
    int mWidth = 0;
    int mHeight = 0;
    std::vector<Rgb> mPixels;
};

// The largest difference of one component.
int colourDistance(const Rgb& a, const Rgb& b);

} // namespace testsupport
