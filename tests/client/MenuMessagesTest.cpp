// Every message the menus show fits its sheet's message box at the smallest and a common
// window size, in English and German: the box lies inside the window and over no other widget
// of its sheet, and the wrapped text lies inside the box. Measured with the GUI's own layout
// and fonts (its null renderer, the menus' schemes and the font the client uses).

#include "client/app/VideoScreen.h"
#include "client/gui/LocalGameSetup.h"
#include "client/gui/MenuBasic.h"
#include "foundation/Translator.h"
#include "support/TestSupport.h"

#include "NullGui.h"

#include <CEGUI/CEGUI.h>
#include <CEGUI/RenderedStringWordWrapper.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class MenuMessages : public ::testing::Test {
protected:
    MenuMessages() { CEGUI::FontManager::getSingleton().createFromFile("DejaVuSans-24.font"); }
    ~MenuMessages() override
    {
        gTranslator.loadTranslation(testsupport::sourceDir() + "/data/local/en.xml");
    }

private:
    NullGui mGui{VideoScreen::guiSchemeFiles(), VideoScreen::kGuiDefaultFontFile};
};

std::string translated(const char* text)
{
    return gTranslator.translate(std::string(text));
}

// What the menus show, each as long as it gets: the program's own texts in the language
// loaded, with the longest details that come with them (a host name is cut to 100 bytes).
std::vector<std::string> menuMessages()
{
    const std::string longHost(100, 'h');
    const std::string failedJoin = translated("Connection to the server failed.");
    return {
        translated("Starting server failed.") + " No free ports for the local server (32100 and 32101).",
        translated("Starting server failed.") + " Unable to locate server executable.",
        translated("Starting server failed.") + " (3) The map cycle is empty",
        failedJoin,
        // A refused join, with the server's reason in English and as long again in German.
        failedJoin + " Server is full: a game holds at most 128 players.",
        failedJoin + " Der Server ist voll: ein Spiel fasst höchstens 128 Spieler.",
        translated("Connection to the server lost."),
        translated("Type a server's address (host or host:port) or choose a server from the list."),
        "The port of the address " + longHost + ":abc is no number from 1 to 65535.",
        translated("Unable to connect to the server.") + " Cannot find the host " + longHost + ".",
        translated("Unable to connect to the server.") + " No answer from 127.0.0.1:32101.",
        gameLimitsProblem({"500", "", "", ""}, true),
        gameLimitsProblem({"", "-5", "", ""}, true),
        gameLimitsProblem({"", "", "-5", ""}, true),
        gameLimitsProblem({"", "", "", "0"}, true),
    };
}

CEGUI::Rectf rectOf(const CEGUI::Window& window)
{
    return window.getUnclippedOuterRect().get();
}

bool overlap(const CEGUI::Rectf& a, const CEGUI::Rectf& b)
{
    return a.left() < b.right() && b.left() < a.right() && a.top() < b.bottom() && b.top() < a.bottom();
}

bool isAncestorOrSelf(const CEGUI::Window& window, const CEGUI::Window& of)
{
    for (const CEGUI::Window* at = &of; at; at = at->getParent()) {
        if (at == &window)
            return true;
    }
    return false;
}

// The widgets of the sheet that the box lies over: every window but the box's own parts and
// the windows it lies in.
void widgetsUnder(const CEGUI::Window& window, const CEGUI::Window& box, std::vector<std::string>& found)
{
    if (isAncestorOrSelf(box, window))
        return;
    if (!isAncestorOrSelf(window, box) && overlap(rectOf(window), rectOf(box)))
        found.push_back(fromGuiString(window.getNamePath()));
    for (size_t child = 0; child < window.getChildCount(); ++child)
        widgetsUnder(*window.getChildAtIdx(child), box, found);
}

} // namespace

TEST_F(MenuMessages, EveryMessageFitsTheMessageBoxOfEverySheetClearOfTheControls)
{
    const char* const layouts[] = {"menu.main.layout",    "menu.credits.layout", "menu.multi.layout",
                                   "menu.options.layout", "menu.single.layout",  "menu.multicreate.layout"};
    const struct {
        int width;
        int height;
    } sizes[] = {{640, 480}, {1024, 768}};
    CEGUI::GUIContext& context = CEGUI::System::getSingleton().getDefaultGUIContext();
    for (const char* language : {"en.xml", "de.xml"}) {
        ASSERT_TRUE(gTranslator.loadTranslation(testsupport::sourceDir() + "/data/local/" + language));
        for (const auto& size : sizes) {
            CEGUI::System::getSingleton().notifyDisplaySizeChanged(
                CEGUI::Sizef(static_cast<float>(size.width), static_cast<float>(size.height)));
            const CEGUI::Rectf screen(0.0f, 0.0f, static_cast<float>(size.width), static_cast<float>(size.height));
            for (const char* layout : layouts) {
                const std::string where = std::string(language) + " " + std::to_string(size.width) + "x" +
                                          std::to_string(size.height) + " " + layout;
                CEGUI::Window* const sheet = CEGUI::WindowManager::getSingleton().loadLayoutFromFile(layout);
                translateWindowTree(sheet);
                context.setRootWindow(sheet);
                CEGUI::Window* const box = findWidget(sheet, MenuBasic::messageBoxName(*sheet));
                box->show();
                const CEGUI::Rectf boxRect = rectOf(*box);
                EXPECT_EQ(boxRect.getIntersection(screen), boxRect) << where;
                std::vector<std::string> under;
                widgetsUnder(*sheet, *box, under);
                EXPECT_TRUE(under.empty()) << where << ": the message box lies over " << under.front();

                const CEGUI::WidgetLookFeel& look =
                    CEGUI::WidgetLookManager::getSingleton().getWidgetLook(box->getLookNFeel());
                const CEGUI::Rectf textArea = look.getNamedArea("WithFrameTextRenderArea").getArea().getPixelRect(*box);
                EXPECT_FLOAT_EQ(textArea.getWidth(), messageTextWidth(*box)) << where;
                for (const std::string& message : menuMessages()) {
                    setMessageText(*box, message);
                    CEGUI::RenderedStringWordWrapper<CEGUI::CentredRenderedString> lines(box->getRenderedString());
                    lines.format(box, textArea.getSize());
                    EXPECT_LE(lines.getHorizontalExtent(box), textArea.getWidth()) << where << ": " << message;
                    EXPECT_LE(lines.getVerticalExtent(box), textArea.getHeight()) << where << ": " << message;
                }
                context.setRootWindow(nullptr);
                CEGUI::WindowManager::getSingleton().destroyWindow(sheet);
            }
        }
    }
}
