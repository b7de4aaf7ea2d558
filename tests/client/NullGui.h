#pragma once

#include <functional>
#include <string>
#include <vector>

class QTVResourceProvider;
namespace CEGUI {
class NullRenderer;
class Window;
} // namespace CEGUI

// The GUI library without a window: its null renderer with our resource provider and logger,
// the given schemes loaded and the given font the default, as the client sets up its GUI. One
// at a time; its end takes the library down again.
class NullGui {
public:
    NullGui(const std::vector<std::string>& schemeFiles, const std::string& defaultFontFile);
    ~NullGui();
    NullGui(const NullGui&) = delete;
    NullGui& operator=(const NullGui&) = delete;

private:
    QTVResourceProvider* mProvider = nullptr;
    CEGUI::NullRenderer* mRenderer = nullptr;
};

// The options sheet with its key-binding pane shown, as the player sees it in English and in
// German at 640x480 and at 1024x768: the check runs once for each, given the language ("en",
// "de") and the screen's width. The translation in force is English again afterwards.
void forEachKeyBindingSheet(const std::function<void(const std::string& language, int width, CEGUI::Window& sheet)>& check);
