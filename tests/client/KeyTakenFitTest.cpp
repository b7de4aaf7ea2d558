// The options sheet's word on taken keys is read in its box, in English and German, at 640x480
// and 1024x768: the wrapped text is no wider than the box and no taller, or the box scrolls it,
// and the box lies inside the window and over no control. Measured with the GUI's own layout and font, on its
// null renderer.

#include "client/gui/MenuBasic.h"
#include "client/gui/OptionChoices.h"
#include "foundation/Translator.h"
#include "support/TestSupport.h"

#include "NullGui.h"

#include <CEGUI/CEGUI.h>
#include <CEGUI/CentredRenderedString.h>
#include <CEGUI/RenderedStringWordWrapper.h>
#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

namespace {

class KeyTakenFit : public ::testing::Test {
protected:
    // As the client sets up its GUI.
    NullGui mGui{{"TaharezLook.scheme"}, "DejaVuSans-10.font"};
};

CEGUI::Rectf rectOf(CEGUI::Window* sheet, const char* name)
{
    return findWidget(sheet, name)->getUnclippedOuterRect().get();
}

bool overlaps(const CEGUI::Rectf& a, const CEGUI::Rectf& b)
{
    return a.left() < b.right() && b.left() < a.right() && a.top() < b.bottom() && b.top() < a.bottom();
}

bool inside(const CEGUI::Rectf& inner, const CEGUI::Rectf& outer)
{
    return inner.left() >= outer.left() && inner.right() <= outer.right() && inner.top() >= outer.top() &&
           inner.bottom() <= outer.bottom();
}

std::string describe(const CEGUI::Rectf& r)
{
    return "(" + std::to_string(r.left()) + ", " + std::to_string(r.top()) + ")-(" + std::to_string(r.right()) +
           ", " + std::to_string(r.bottom()) + ")";
}

} // namespace

TEST_F(KeyTakenFit, TheClashesFitTheirBoxOrScrollThereOverNoControl)
{
    // The longest words a sentence takes: long labels and key names, and a key that rows and
    // commands beside the rows lose at once (bound to several things by the console's "bind").
    // Then the clashes of several changes, a sentence a key: three that take keys from the
    // console, the chat and the score table, read whole at a glance; and more than the box
    // holds, which it scrolls, the newest on top.
    const std::vector<KeyTaken> cases[] = {
        {{"/previousweapon", "Previous weapon", "right_shift", "----"}},
        {{"targeting", "Free targeting", "mouse_255", "----"}, {"/previousweapon", "Previous weapon", "mouse_255", "----"}},
        {{"/previousweapon", "Previous weapon", "right_shift", "----"},
         {"showstats 1", "Score table", "right_shift", ""},
         {"activatechat", "Chat", "right_shift", ""}},
        {{"console", "Console", "`", ""}, {"activatechat", "Chat", "t", ""}, {"showstats 1", "Score table", "tab", ""}},
        {{"console", "Console", "`", ""},
         {"activatechat", "Chat", "t", ""},
         {"showstats 1", "Score table", "tab", ""},
         {"/previousweapon", "Previous weapon", "right_shift", "----"},
         {"targeting", "Free targeting", "mouse_255", "----"},
         {"/nextweapon", "Next weapon", "mouse_4", "----"},
         {"ingamemenu", "Game menu", "escape", ""},
         {"up", "Forward", "w", "up"}},
    };
    const size_t seenAtAGlance = 4; // the cases before this one fit without scrolling
    forEachKeyBindingSheet([&](const std::string& language, int width, CEGUI::Window& window) {
        CEGUI::Window* const sheet = &window;
        const CEGUI::Sizef size = CEGUI::System::getSingleton().getRenderer()->getDisplaySize();
        for (size_t at = 0; at < std::size(cases); ++at) {
            const std::string message = keyTakenMessage(cases[at]);
            SCOPED_TRACE(language + " " + std::to_string(width) + ": " + message);
            CEGUI::Window* const box = findWidget(sheet, "options.keybind.taken");
            setPlainText(*box, message);
            box->show();
            // Drawing lays the text out and shows the scroll bar when the text needs it.
            box->render();
            CEGUI::Window* const scrollbar = box->getChild("__auto_vscrollbar__");
            const bool scrolls = scrollbar->isVisible();
            const float textWidth = box->getPixelSize().d_width - (scrolls ? scrollbar->getPixelSize().d_width : 0.0f);

            CEGUI::RenderedStringWordWrapper<CEGUI::CentredRenderedString> wrapped(box->getRenderedString());
            wrapped.format(box, CEGUI::Sizef(textWidth, box->getPixelSize().d_height));
            EXPECT_LE(wrapped.getHorizontalExtent(box), textWidth);
            const bool fits = wrapped.getVerticalExtent(box) <= box->getPixelSize().d_height;
            EXPECT_EQ(!fits, scrolls) << wrapped.getFormattedLineCount() << " lines";
            if (at < seenAtAGlance) {
                EXPECT_TRUE(fits) << wrapped.getFormattedLineCount() << " lines";
            }

            const CEGUI::Rectf area = rectOf(sheet, "options.keybind.taken");
            EXPECT_TRUE(inside(area, CEGUI::Rectf(CEGUI::Vector2f(0.0f, 0.0f), size))) << describe(area);
            EXPECT_TRUE(inside(area, rectOf(sheet, "options.frame.keybind"))) << describe(area);
            for (const char* control : {"options.keybind.list", "options.ok", "options.cancel", "options.pane.audio",
                                        "options.pane.video", "options.pane.keybind", "options.pane.other"})
                EXPECT_FALSE(overlaps(area, rectOf(sheet, control))) << control << " " << describe(area);
        }
    });
}
