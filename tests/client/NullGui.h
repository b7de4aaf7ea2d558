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

// The sheet of a menu layout as the player sees it in English and in German on screens of the
// given sizes ("640x480"): the check runs once for each, given the language ("en", "de"), the
// screen's width and the sheet, translated and shown. The translation in force is English
// again afterwards.
using SheetCheck = std::function<void(const std::string& language, int width, CEGUI::Window& sheet)>;
void forEachSheet(const std::string& layoutFile, const std::vector<std::string>& screenSizes, const SheetCheck& check);

// The options sheet with its key-binding pane shown, at 640x480 and at 1024x768.
void forEachKeyBindingSheet(const SheetCheck& check);
