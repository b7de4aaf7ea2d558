#include "support/LayoutGeometry.h"

#include "support/TestSupport.h"

#include <tinyxml.h>

#include <cstdio>
#include <cstring>
#include <thread>

namespace testsupport {

namespace {

// The title bar and frame of a TaharezLook framed window with the menus' font, in pixels.
constexpr double kFrameTitleBar = 24.0;
constexpr double kFrameBorder = 6.0;

struct Rect {
    double left = 0.0;
    double top = 0.0;
    double right = 0.0;
    double bottom = 0.0;
};

const TiXmlElement* areaProperty(const TiXmlElement& window)
{
    for (const TiXmlElement* property = window.FirstChildElement("Property"); property;
         property = property->NextSiblingElement("Property")) {
        const char* const name = property->Attribute("name");
        if (name && std::strcmp(name, "Area") == 0)
            return property;
    }
    return nullptr;
}

// "{{xs,xo},{ys,yo},{xs,xo},{ys,yo}}" within the parent's rectangle.
Rect placeIn(const Rect& parent, const TiXmlElement& window)
{
    const TiXmlElement* const area = areaProperty(window);
    double v[8] = {0, 0, 0, 0, 1, 0, 1, 0};
    if (area && area->Attribute("value"))
        std::sscanf(area->Attribute("value"), "{{%lf,%lf},{%lf,%lf},{%lf,%lf},{%lf,%lf}}", &v[0], &v[1], &v[2], &v[3],
                    &v[4], &v[5], &v[6], &v[7]);
    const double width = parent.right - parent.left;
    const double height = parent.bottom - parent.top;
    return {parent.left + v[0] * width + v[1], parent.top + v[2] * height + v[3], parent.left + v[4] * width + v[5],
            parent.top + v[6] * height + v[7]};
}

bool findWidget(const TiXmlElement& window, const Rect& parent, const std::string& name, Rect& result)
{
    Rect own = placeIn(parent, window);
    const char* const ownName = window.Attribute("name");
    if (ownName && name == ownName) {
        result = own;
        return true;
    }
    const char* const type = window.Attribute("type");
    if (type && std::strstr(type, "FrameWindow"))
        own = {own.left + kFrameBorder, own.top + kFrameTitleBar, own.right - kFrameBorder, own.bottom - kFrameBorder};
    for (const TiXmlElement* child = window.FirstChildElement("Window"); child;
         child = child->NextSiblingElement("Window")) {
        if (findWidget(*child, own, name, result))
            return true;
    }
    return false;
}

} // namespace

ScreenPoint widgetPoint(const std::string& layoutFile, const std::string& widget, int width, int height,
                        double fx, double fy)
{
    TiXmlDocument document;
    if (!document.LoadFile((sourceDir() + "/data/menu/" + layoutFile).c_str()) || !document.RootElement())
        return {};
    const TiXmlElement* const root = document.RootElement()->FirstChildElement("Window");
    Rect found;
    if (!root || !findWidget(*root, Rect{0, 0, double(width), double(height)}, widget, found))
        return {};
    return {int(found.left + fx * (found.right - found.left)), int(found.top + fy * (found.bottom - found.top))};
}

ScreenPoint widgetCentre(const std::string& layoutFile, const std::string& widget, int width, int height)
{
    return widgetPoint(layoutFile, widget, width, height, 0.5, 0.5);
}

bool clickAt(const std::string& display, const ScreenPoint& point, int clicks)
{
    if (!point.found())
        return false;
    const std::vector<std::string> environment = {"DISPLAY=" + display, "XAUTHORITY=/dev/null"};
    if (runProgram("/usr/bin/xdotool", {"mousemove", std::to_string(point.x), std::to_string(point.y)}, environment,
                   sourceDir())
            .exitStatus != 0)
        return false;
    // The client reads the pointer once per frame: the click must come after it has moved.
    // Nothing of the client tells that it has, so the pause is a frame or two of a slow
    // machine, scaled like every deadline.
    std::this_thread::sleep_for(scaledDuration(std::chrono::milliseconds(300)));
    return runProgram("/usr/bin/xdotool", {"click", "--repeat", std::to_string(clicks), "--delay", "80", "1"},
                      environment, sourceDir())
               .exitStatus == 0;
}

} // namespace testsupport
