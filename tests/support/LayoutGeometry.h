#pragma once

#include <string>

namespace testsupport {

// Where a widget of one of our menu layouts lies on a screen of the given size, from the
// unified areas of the widget and its ancestors. Children of a framed window are placed in
// its client area, below the title bar: titleBar is the height taken for it.
struct ScreenPoint {
    int x = -1;
    int y = -1;
    bool found() const { return x >= 0; }
};

ScreenPoint widgetCentre(const std::string& layoutFile, const std::string& widget, int width, int height);
// The point at the given fractions (0..1) of the widget's rectangle.
ScreenPoint widgetPoint(const std::string& layoutFile, const std::string& widget, int width, int height,
                        double fx, double fy);

// Moves the pointer there, lets the client see it, then clicks button 1 (twice for a double click).
bool clickAt(const std::string& display, const ScreenPoint& point, int clicks = 1);

} // namespace testsupport
