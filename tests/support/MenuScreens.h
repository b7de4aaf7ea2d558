#pragma once

#include "support/Screenshot.h"

#include <SDL.h>

#include <string>

namespace testsupport {

// The menu background as the client shows it: the image scaled to the window.
class MenuBackground {
public:
    MenuBackground(int width, int height);
    ~MenuBackground();
    MenuBackground(const MenuBackground&) = delete;
    MenuBackground& operator=(const MenuBackground&) = delete;

    bool ok() const { return mImage != nullptr; }
    Rgb at(int x, int y) const;

private:
    SDL_Surface* mImage = nullptr;
    int mWidth;
    int mHeight;
};

bool closeTo(const Rgb& a, const Rgb& b, int tolerance);

// The main menu: its background where no widget is, and the dark face of its buttons. A
// window that is still black or shows the loading screen is not the menu.
bool mainMenuShown(const Screenshot& shot, const MenuBackground& background, int width, int height);

// A list of a menu (the layout's widget), in a window of width x height: black inside, which
// the 3D view or the world behind the menu never is over such an area.
bool menuListShown(const Screenshot& shot, const std::string& layout, const std::string& list, int width, int height);

} // namespace testsupport
