// Every number box of the single-player and create-game sheets shows the widest text it takes
// whole, sign included, with the edit caret after it: at every window size the video pane
// offers, in English and German. An edit box whose text and caret are wider than its text area
// scrolls the text left and the first characters vanish ("+2147483647" showed without its
// sign). Measured with the GUI's own layouts, look and font on its null renderer.

#include "client/app/VideoScreen.h"
#include "client/gui/LocalGameSetup.h"
#include "client/gui/MenuBasic.h"
#include "client/gui/OptionChoices.h"

#include "NullGui.h"

#include <CEGUI/CEGUI.h>
#include <CEGUI/falagard/WidgetLookManager.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class NumberBoxFit : public ::testing::Test {
protected:
    NullGui mGui{VideoScreen::guiSchemeFiles(), VideoScreen::kGuiDefaultFontFile};
};

// The widest text of the box's length: the wider sign, then the widest digit throughout.
std::string widestText(const CEGUI::Font& font, size_t length)
{
    const auto wider = [&font](const std::string& a, const std::string& b) {
        return font.getTextExtent(toGuiString(b)) > font.getTextExtent(toGuiString(a)) ? b : a;
    };
    std::string digit = "0";
    for (char candidate = '1'; candidate <= '9'; ++candidate)
        digit = wider(digit, std::string(1, candidate));
    return wider("+", "-") + std::string(length - 1, digit[0]);
}

bool overlaps(const CEGUI::Rectf& a, const CEGUI::Rectf& b)
{
    return a.left() < b.right() && b.left() < a.right() && a.top() < b.bottom() && b.top() < a.bottom();
}

} // namespace

TEST_F(NumberBoxFit, EachBoxShowsItsWidestNumberWholeAtEverySize)
{
    const struct {
        const char* layout;
        std::vector<std::string> boxes;
    } sheets[] = {
        {"menu.single.layout", {"single.aiplayers", "single.fraglimit", "single.timelimit"}},
        {"menu.multicreate.layout",
         {"multicreate.aiplayers", "multicreate.fraglimit", "multicreate.timelimit", "multicreate.maxplayers"}},
    };
    for (const auto& sheet : sheets) {
        forEachSheet(sheet.layout, offeredVideoModes(), [&](const std::string& language, int width, CEGUI::Window& root) {
            for (const std::string& boxName : sheet.boxes) {
                auto& box = *findWidgetAs<CEGUI::Editbox>(&root, boxName);
                NumberBox kind;
                ASSERT_TRUE(numberBoxOfWidget(boxName, kind));
                const CEGUI::Font& font = *box.getFont();
                const std::string widest = widestText(font, numberTextLength(numberBoxRange(kind)));
                SCOPED_TRACE(language + " " + std::to_string(width) + " " + boxName + " '" + widest + "'");

                const CEGUI::WidgetLookFeel& look =
                    CEGUI::WidgetLookManager::getSingleton().getWidgetLook(box.getLookNFeel());
                const CEGUI::Rectf textArea = look.getNamedArea("TextArea").getArea().getPixelRect(box);
                const float caret = look.getImagerySection("Caret").getBoundingRect(box, textArea).getWidth();
                // The edit box scrolls as soon as text and caret reach the end of its text area.
                EXPECT_LT(font.getTextAdvance(toGuiString(widest)) + caret, textArea.getWidth());
                EXPECT_LE(font.getLineSpacing(), textArea.getHeight());

                // Its buttons beside it, clear of it, each label whole.
                const CEGUI::Rectf area = box.getUnclippedOuterRect().get();
                for (const char* suffix : {".minus", ".plus"}) {
                    CEGUI::Window& button = *findWidget(&root, boxName + suffix);
                    const CEGUI::Rectf buttonArea = button.getUnclippedOuterRect().get();
                    EXPECT_FALSE(overlaps(area, buttonArea)) << suffix;
                    EXPECT_LT(font.getTextExtent(button.getText()), buttonArea.getWidth()) << suffix;
                }
            }
        });
    }
}
