#include "NullGui.h"

#include "client/gui/EmptyLogger.h"
#include "client/gui/MenuBasic.h"
#include "client/gui/QTVResourceProvider.h"

#include <CEGUI/CEGUI.h>
#include <CEGUI/RendererModules/Null/Renderer.h>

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
