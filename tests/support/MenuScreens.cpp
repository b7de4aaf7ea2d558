#include "support/MenuScreens.h"

#include "support/LayoutGeometry.h"
#include "support/TestSupport.h"

#include <SDL_image.h>

#include <cstdlib>

namespace testsupport {

namespace {

SDL_PixelFormat gRgbFormat = {nullptr, 32, 4, 0, 0, 0, 0, 0, 8, 16, 24, 0xff, 0xff00, 0xff0000, 0xff000000, 0, 255};

} // namespace

MenuBackground::MenuBackground(int width, int height) : mWidth(width), mHeight(height)
{
    SDL_Surface* const loaded = IMG_Load((sourceDir() + "/data/menu/menu_background.png").c_str());
    if (!loaded)
        return;
    mImage = SDL_ConvertSurface(loaded, &gRgbFormat, 0);
    SDL_FreeSurface(loaded);
}

MenuBackground::~MenuBackground()
{
    if (mImage)
        SDL_FreeSurface(mImage);
}

Rgb MenuBackground::at(int x, int y) const
{
    const int sx = x * mImage->w / mWidth;
    const int sy = y * mImage->h / mHeight;
    const Uint32 pixel = static_cast<const Uint32*>(mImage->pixels)[sy * mImage->pitch / 4 + sx];
    return {int(pixel & 0xff), int((pixel >> 8) & 0xff), int((pixel >> 16) & 0xff)};
}

bool closeTo(const Rgb& a, const Rgb& b, int tolerance)
{
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

bool mainMenuShown(const Screenshot& shot, const MenuBackground& background, int width, int height)
{
    const Rgb black{0, 0, 0};
    // Points of the background no widget covers, placed by fractions of the window.
    const double spots[][2] = {{0.05, 0.067}, {0.075, 0.7}, {0.925, 0.5}, {0.15, 0.933}};
    for (const auto& spot : spots) {
        const int x = int(spot[0] * width);
        const int y = int(spot[1] * height);
        if (!closeTo(shot.average(x, y, 2), background.at(x, y), 30))
            return false;
    }
    for (const char* button : {"main.single", "main.multi", "main.quit"}) {
        const ScreenPoint left = widgetPoint("menu.main.layout", button, width, height, 0.1, 0.5);
        if (!left.found() || !closeTo(shot.average(left.x, left.y, 2), black, 25))
            return false;
    }
    return true;
}

bool menuListShown(const Screenshot& shot, const std::string& layout, const std::string& list, int width, int height)
{
    const ScreenPoint from = widgetPoint(layout, list, width, height, 0.2, 0.6);
    const ScreenPoint to = widgetPoint(layout, list, width, height, 0.8, 0.9);
    return from.found() && shot.shareNear(from.x, from.y, to.x - from.x, to.y - from.y, Rgb{0, 0, 0}, 12) > 0.9;
}

} // namespace testsupport
