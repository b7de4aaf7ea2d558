// The score table's ready mark stands beside the player's name, inside the row, and never
// over a letter: with the table's own layout (data/guiconf.xml) at the smallest and a common
// window size, and with a mark taller than the row.

#include "client/gui/GuiConfig.h"
#include "client/gui/HudMath.h"
#include "client/gui/StatsWindow.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(StatsReadyMark, TheMarkStandsInTheRowBeforeTheName)
{
    std::vector<std::string> error;
    ASSERT_TRUE(GuiConfig::loadFile(testsupport::sourceDir() + "/data/guiconf.xml", error));
    using namespace GuiConfig;
    struct Case {
        int width;
        int height;
        int markSize;
    };
    const Case cases[] = {{640, 480, stats_ready_image_size}, {1024, 768, stats_ready_image_size}, {1024, 768, 64}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " mark " + std::to_string(c.markSize));
        const int mx = (c.width - c.width * stats_win_vertical_percentage / 100) / 2;
        const int my = (c.height - c.height * stats_win_horizontal_percentage / 100) / 2;
        const int indent = ((c.width - mx) - mx) * stats_win_line_indent_percentage / 100;
        const int x0 = mx + indent;
        const hud::StatsColumns columns =
            hud::statsColumns(x0, c.width - mx - indent - x0, stats_win_name_col_percentage,
                              stats_win_score_col_percentage, stats_win_kills_col_percentage,
                              stats_win_deaths_col_percentage);
        const int header = my + (c.height - 2 * my) * stats_win_header_divider_percentage / 100;
        const int separation = stats_line_separation_width;
        const int line = stats_line_width;
        for (int j = 1; j <= 3; ++j) {
            const int top = c.height - (header + j * separation + (j - 1) * line);
            const int bottom = c.height - (header + j * (separation + line));
            const StatsNamePlace place = statsNamePlace(columns.name, top, bottom, c.markSize);
            EXPECT_GT(place.markSize, 0);
            // Inside the row's box, left to right and bottom to top.
            EXPECT_GE(place.markLeft, x0);
            EXPECT_GE(place.markBottom, bottom);
            EXPECT_LE(place.markBottom + place.markSize, top);
            // The name begins after the mark, and before the score column.
            EXPECT_GT(place.nameX, place.markLeft + place.markSize);
            EXPECT_LT(place.nameX, columns.score);
        }
    }
}
