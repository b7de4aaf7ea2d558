#pragma once

#include <string>
#include <vector>

class QTVResourceProvider;
namespace CEGUI {
class NullRenderer;
}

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
