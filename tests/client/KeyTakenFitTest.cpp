// The options sheet's word on a taken key fits its box, in English and German, at 640x480
// and 1024x768: the wrapped text is no wider and no taller than the box, and the box lies
// inside the window and over no control. Measured with the GUI's own layout and font, on its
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

TEST_F(KeyTakenFit, TheSentenceFitsItsBoxOverNoControl)
{
    // The longest words the sentence takes: long labels and key names, and a key that rows and
    // commands beside the rows lose at once (bound to several things by the console's "bind").
    const std::vector<KeyTaken> cases[] = {
        {{"/previousweapon", "Previous weapon", "right_shift", "----"}},
        {{"targeting", "Free targeting", "mouse_255", "----"}, {"/previousweapon", "Previous weapon", "mouse_255", "----"}},
        {{"/previousweapon", "Previous weapon", "right_shift", "----"},
         {"showstats 1", "Score table", "right_shift", ""},
         {"activatechat", "Chat", "right_shift", ""}},
    };
    forEachKeyBindingSheet([&](const std::string& language, int width, CEGUI::Window& window) {
        CEGUI::Window* const sheet = &window;
        const CEGUI::Sizef size = CEGUI::System::getSingleton().getRenderer()->getDisplaySize();
        for (const std::vector<KeyTaken>& taken : cases) {
            const std::string message = keyTakenMessage(taken);
            SCOPED_TRACE(language + " " + std::to_string(width) + ": " + message);
            CEGUI::Window* const box = findWidget(sheet, "options.keybind.taken");
            setPlainText(*box, message);
            box->show();

            CEGUI::RenderedStringWordWrapper<CEGUI::CentredRenderedString> wrapped(box->getRenderedString());
            wrapped.format(box, box->getPixelSize());
            EXPECT_LE(wrapped.getHorizontalExtent(box), box->getPixelSize().d_width);
            EXPECT_LE(wrapped.getVerticalExtent(box), box->getPixelSize().d_height)
                << wrapped.getFormattedLineCount() << " lines";

            const CEGUI::Rectf area = rectOf(sheet, "options.keybind.taken");
            EXPECT_TRUE(inside(area, CEGUI::Rectf(CEGUI::Vector2f(0.0f, 0.0f), size))) << describe(area);
            EXPECT_TRUE(inside(area, rectOf(sheet, "options.frame.keybind"))) << describe(area);
            for (const char* control : {"options.keybind.list", "options.ok", "options.cancel", "options.pane.audio",
                                        "options.pane.video", "options.pane.keybind", "options.pane.other"})
                EXPECT_FALSE(overlaps(area, rectOf(sheet, control))) << control << " " << describe(area);
        }
    });
}
