#include "NullGui.h"

#include "client/gui/EmptyLogger.h"
#include "client/gui/MenuBasic.h"
#include "client/gui/QTVResourceProvider.h"
#include "foundation/Translator.h"
#include "support/TestSupport.h"

#include <CEGUI/CEGUI.h>
#include <CEGUI/RendererModules/Null/Renderer.h>
#include <gtest/gtest.h>

NullGui::NullGui(const std::vector<std::string>& schemeFiles, const std::string& defaultFontFile)
{
    new EmptyLogger();
    mProvider = new QTVResourceProvider();
    mRenderer = &CEGUI::NullRenderer::create();
    CEGUI::System::create(*mRenderer, mProvider);
    for (const std::string& scheme : schemeFiles)
        CEGUI::SchemeManager::getSingleton().createFromFile(toGuiString(scheme));
    CEGUI::Font& font = CEGUI::FontManager::getSingleton().createFromFile(toGuiString(defaultFontFile));
    CEGUI::System::getSingleton().getDefaultGUIContext().setDefaultFont(&font);
}

NullGui::~NullGui()
{
    CEGUI::System::destroy();
    CEGUI::NullRenderer::destroy(*mRenderer);
    delete mProvider;
    delete CEGUI::Logger::getSingletonPtr();
}

void forEachKeyBindingSheet(const std::function<void(const std::string& language, int width, CEGUI::Window& sheet)>& check)
{
    const Translator english = gTranslator;
    for (const std::string language : {"en", "de"}) {
        gTranslator = english;
        if (language == "de" && !gTranslator.loadTranslation(testsupport::sourceDir() + "/data/local/de.xml")) {
            ADD_FAILURE() << "the German translation does not load";
            break;
        }
        for (const auto& size : {CEGUI::Sizef(640.0f, 480.0f), CEGUI::Sizef(1024.0f, 768.0f)}) {
            CEGUI::System::getSingleton().notifyDisplaySizeChanged(size);
            CEGUI::Window* const sheet = CEGUI::WindowManager::getSingleton().loadLayoutFromFile("menu.options.layout");
            translateWindowTree(sheet);
            CEGUI::System::getSingleton().getDefaultGUIContext().setRootWindow(sheet);
            findWidget(sheet, "options.frame.keybind")->show();
            check(language, static_cast<int>(size.d_width), *sheet);
            CEGUI::System::getSingleton().getDefaultGUIContext().setRootWindow(nullptr);
            CEGUI::WindowManager::getSingleton().destroyWindow(sheet);
        }
    }
    gTranslator = english;
}
