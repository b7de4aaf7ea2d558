/*
 * Runs CEGUI with its null renderer, so that tests can load real layouts without a display, and
 * hands each loaded sheet to a check. The constructor brings up the library and the destructor
 * takes it down; the sheet functions work through CEGUI's singletons and so need a living NullGui.
 * They go through two languages and the given screen sizes, switching the global translator on the
 * way and putting it back at the end.
 */
#include "NullGui.h"

#include "client/gui/EmptyLogger.h"
#include "client/gui/MenuBasic.h"
#include "client/gui/QTVResourceProvider.h"
#include "foundation/Translator.h"
#include "support/TestSupport.h"

#include <CEGUI/CEGUI.h>
#include <CEGUI/RendererModules/Null/Renderer.h>
#include <gtest/gtest.h>

#include <cstdio>

NullGui::NullGui(const std::vector<std::string>& schemeFiles, const std::string& defaultFontFile)
{
    // CEGUI's logger registers itself as the singleton when constructed, so no pointer is kept. It
    // must exist before System::create, which would otherwise make a default logger of its own.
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
    // The system goes first because it still uses the renderer and the provider while shutting
    // down. The logger goes last, since that shutdown writes to it.
    CEGUI::System::destroy();
    CEGUI::NullRenderer::destroy(*mRenderer);
    delete mProvider;
    delete CEGUI::Logger::getSingletonPtr();
}

void forEachSheet(const std::string& layoutFile, const std::vector<std::string>& screenSizes, const SheetCheck& check)
{
    const Translator english = gTranslator;
    for (const std::string language : {"en", "de"}) {
        // Each language starts from the saved translator, so nothing loaded for one round carries
        // over into the next.
        gTranslator = english;
        if (language == "de" && !gTranslator.loadTranslation(testsupport::sourceDir() + "/data/local/de.xml")) {
            ADD_FAILURE() << "the German translation does not load";
            break;
        }
        for (const std::string& screen : screenSizes) {
            int width = 0;
            int height = 0;
            // Both numbers must be read: "640x480" gives 2 and goes on, while "640" gives 1, is
            // reported as a failure and skipped.
            if (std::sscanf(screen.c_str(), "%dx%d", &width, &height) != 2) {
                ADD_FAILURE() << "no screen size: " << screen;
                continue;
            }
            // The size is announced before the layout is loaded, so the sheet is laid out for this
            // screen when the check sees it.
            CEGUI::System::getSingleton().notifyDisplaySizeChanged(
                CEGUI::Sizef(static_cast<float>(width), static_cast<float>(height)));
            CEGUI::Window* const sheet = CEGUI::WindowManager::getSingleton().loadLayoutFromFile(toGuiString(layoutFile));
            translateWindowTree(sheet);
            CEGUI::System::getSingleton().getDefaultGUIContext().setRootWindow(sheet);
            check(language, width, *sheet);
            // The sheet is taken out of the GUI context before it is destroyed, so the context
            // does not keep a root window that is going away.
            CEGUI::System::getSingleton().getDefaultGUIContext().setRootWindow(nullptr);
            CEGUI::WindowManager::getSingleton().destroyWindow(sheet);
        }
    }
    gTranslator = english;
}

void forEachKeyBindingSheet(const SheetCheck& check)
{
    forEachSheet("menu.options.layout", {"640x480", "1024x768"},
                 [&check](const std::string& language, int width, CEGUI::Window& sheet) {
                     // The key binding frame is made visible before the check, which then sees it
                     // as a player would with that page open.
                     findWidget(&sheet, "options.frame.keybind")->show();
                     check(language, width, sheet);
                 });
}
