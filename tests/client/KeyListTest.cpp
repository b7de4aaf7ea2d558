// The options sheet's key-binding list with the shipped bindings: each row lists every key and
// mouse button of its action, and every cell shows its text whole, in English and German, at
// 640x480 and 1024x768. Measured with the GUI's own layout and font on its null renderer.

#include "ClientAppFixture.h"
#include "NullGui.h"

#include "client/app/KeyBindings.h"
#include "client/app/VideoScreen.h"
#include "client/gui/MenuListItems.h"
#include "client/gui/MenuMain.h"
#include "foundation/Translator.h"

#include <CEGUI/CEGUI.h>

#include <map>
#include <string>
#include <vector>

namespace {

class KeyList : public ClientAppFixture {
protected:
    NullGui mGui{VideoScreen::guiSchemeFiles(), VideoScreen::kGuiDefaultFontFile};
};

} // namespace

TEST_F(KeyList, TheRowsListTheShippedKeysAndMouseButtonsWhole)
{
    for (const std::string& line : testsupport::readLines(testsupport::sourceDir() + "/data/defaultkeybind.txt")) {
        if (!line.empty() && line[0] != '#')
            run(line);
    }
    const std::vector<KeyChoice> keys = readKeyChoices(*mApplication->getKeyBindings());
    // The rows' key cells, by label: the mouse buttons beside the keys.
    const std::map<std::string, std::string> expected = {
        {"Fire", "space, mouse_1"},        {"Forward", "w, up"},  {"Next weapon", "e, mouse_4"},
        {"Previous weapon", "q, mouse_5"}, {"Free targeting", "mouse_3"}, {"Ready", "r"},
    };
    forEachKeyBindingSheet([&](const std::string& language, int width, CEGUI::Window& sheet) {
        auto& list = *findWidgetAs<CEGUI::MultiColumnList>(&sheet, "options.keybind.list");
        setUpKeyList(list);
        fillKeyList(list, keys);

        ASSERT_EQ(keyBindingRows().size(), list.getRowCount());
        for (unsigned int row = 0; row < list.getRowCount(); ++row) {
            const std::string label = keyBindingRows()[row].label;
            const auto* const keyCell =
                dynamic_cast<const MenuListItem*>(list.getItemAtGridReference(CEGUI::MCLGridRef(row, 1)));
            ASSERT_NE(nullptr, keyCell);
            const auto shown = expected.find(label);
            if (shown != expected.end()) {
                EXPECT_EQ(shown->second, keyCell->getPlainText()) << label;
            }
            for (unsigned int column = 0; column < 2; ++column) {
                const auto* const cell =
                    dynamic_cast<const MenuListItem*>(list.getItemAtGridReference(CEGUI::MCLGridRef(row, column)));
                ASSERT_NE(nullptr, cell);
                // A cell's size counts its padding; the cell is cut at its column's edge.
                EXPECT_LE(cell->getPixelSize().d_width, list.getHeaderSegmentForColumn(column).getPixelSize().d_width)
                    << language << " " << width << ": '" << cell->getPlainText() << "'";
            }
        }
    });
}
