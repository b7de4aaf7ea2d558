// The HUD as a player sees it at the smallest and a common window size, in a real game: each
// number of the status row stands clear of its icon, no icon lies under the radar, the
// frame-rate text keeps away from the end-condition box, and a score table of 20 players stays
// on the screen with the player's own row shown. Positions come from data/guiconf.xml, so the
// test follows the layout rather than repeating it.

#include "client/gui/GuiConfig.h"
#include "support/ClientProcess.h"
#include "support/Screenshot.h"
#include "support/ServerProcess.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

using testsupport::Rgb;
using testsupport::Screenshot;

namespace {

// A rectangle of screen pixels, top-left origin, inclusive; empty when nothing was found.
struct Box {
    int left = 1 << 30;
    int top = 1 << 30;
    int right = -1;
    int bottom = -1;

    bool empty() const { return right < left; }
    int height() const { return empty() ? 0 : bottom - top + 1; }
    void add(int x, int y)
    {
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
    }
    bool contains(int x, int y) const { return !empty() && left <= x && x <= right && top <= y && y <= bottom; }
    bool intersects(const Box& other) const
    {
        return !empty() && !other.empty() && left <= other.right && other.left <= right && top <= other.bottom &&
               other.top <= bottom;
    }
    // Pixels between the two boxes along the axis where they are apart (0 when they touch).
    int gap(const Box& other) const
    {
        const int dx = std::max(other.left - right, left - other.right);
        const int dy = std::max(other.top - bottom, top - other.bottom);
        return std::max(dx, dy) - 1;
    }
};

std::string describe(const Box& box)
{
    if (box.empty())
        return "(nothing)";
    return "(" + std::to_string(box.left) + ", " + std::to_string(box.top) + ")-(" + std::to_string(box.right) + ", " +
           std::to_string(box.bottom) + ")";
}

// The pixels near a colour within a rectangle (clipped to the screen), those inside `skip` left out.
Box boxOf(const Screenshot& shot, int x0, int y0, int x1, int y1, Rgb colour, int tolerance, const Box& skip = Box())
{
    Box box;
    for (int y = std::max(0, y0); y <= std::min(shot.height() - 1, y1); ++y)
        for (int x = std::max(0, x0); x <= std::min(shot.width() - 1, x1); ++x)
            if (!skip.contains(x, y) && testsupport::near(shot.pixel(x, y), colour, tolerance))
                box.add(x, y);
    return box;
}

// The radar's disc, drawn before the score table. Where the two meet at 640 pixels wide, the
// shells and tanks on the radar, blended over its disc, can come near the table's colours: a
// search for the table's rows leaves the disc out (that no row lies over it is checked on the
// rows' whole width, beside it).
Box radarBox(int height)
{
    using namespace GuiConfig;
    Box radar;
    radar.add(radar_x - radar_icon_radius, height - radar_y - radar_icon_radius);
    radar.add(radar_x + radar_icon_radius - 1, height - radar_y + radar_icon_radius - 1);
    return radar;
}

Rgb colourOf(float r, float g, float b)
{
    return Rgb{static_cast<int>(r * 255.0f + 0.5f), static_cast<int>(g * 255.0f + 0.5f),
               static_cast<int>(b * 255.0f + 0.5f)};
}

// An icon of the status row: 48 pixels square, centred at (width - wx, y) with y from the bottom.
Box iconBox(int width, int height, int wx, int y)
{
    Box box;
    box.add(width - wx - 24, height - y - 24);
    box.add(width - wx + 23, height - y + 23);
    return box;
}

// Saves the screen for a person to look at when QTV_TEST_SCREENSHOTS names a folder.
void keepScreen(const std::string& display, const std::string& name)
{
    const char* const folder = std::getenv("QTV_TEST_SCREENSHOTS");
    if (!folder || !*folder)
        return;
    testsupport::runProgram("/usr/bin/xwd", {"-root", "-silent", "-out", std::string(folder) + "/" + name + ".xwd"},
                            {"DISPLAY=" + display}, std::string());
}

class HudLayout : public ::testing::TestWithParam<std::pair<int, int>> {
protected:
    void SetUp() override
    {
        std::vector<std::string> error;
        ASSERT_TRUE(GuiConfig::loadFile(testsupport::sourceDir() + "/data/guiconf.xml", error))
            << (error.empty() ? "" : error.back());
    }
};

} // namespace

TEST_P(HudLayout, StatusNumbersStandClearOfTheirIconsTheRadarAndTheFrameRateOfTheLimits)
{
    const int width = GetParam().first;
    const int height = GetParam().second;
    testsupport::JoinedClient game("gunner", "", false, {"--auto_ingame_menu=false", "--show_fps=true"}, width, height);
    ASSERT_TRUE(game.ready) << game.clientLog();

    using namespace GuiConfig;
    const Box lives = iconBox(width, height, lives_wx, lives_y);
    const Box kills = iconBox(width, height, kills_wx, kills_y);
    const Box armour = iconBox(width, height, armour_wx, armour_y);
    const Box weapon = iconBox(width, height, weapon_wx, weapon_y);
    const Rgb cross{228, 60, 52};       // hud_lives.png
    const Rgb shield{92, 160, 235};     // hud_armour.png
    const Rgb livesText = colourOf(lives_r_ok, lives_g_ok, lives_b_ok);
    const Rgb killsText = colourOf(kills_r, kills_g, kills_b);
    const Rgb fpsText = colourOf(fps_r, fps_g, fps_b);
    const Rgb limitValue = colourOf(conditions::value_r, conditions::value_g, conditions::value_b);
    const Rgb limitName = colourOf(conditions::name_r, conditions::name_g, conditions::name_b);

    // Our tank's values, and the limits box once the match runs (the script gets us ready).
    Screenshot shot;
    Box fps;
    Box limits;
    const bool shown = testsupport::waitUntil(
        [&] {
            if (!shot.capture(game.display.display()))
                return false;
            fps = boxOf(shot, width / 2, 0, width - 1, 60, fpsText, 30);
            limits = boxOf(shot, 0, 0, width - 1, 80, limitValue, 30);
            return shot.shareNear(lives.left, lives.top, 48, 48, cross, 30) > 0.05 && !fps.empty() && !limits.empty();
        },
        40000);
    keepScreen(game.display.display(), "hud_" + std::to_string(width));
    ASSERT_TRUE(shown) << "lives icon share " << shot.shareNear(lives.left, lives.top, 48, 48, cross, 30)
                       << ", frame rate " << describe(fps) << ", limits " << describe(limits) << "\n"
                       << game.clientLog();

    // The icons are all on the screen, apart from each other, and none lies under the radar:
    // the armour icon, nearest to it, still shows its shield.
    for (const Box* icon : {&kills, &weapon, &lives, &armour}) {
        EXPECT_GE(icon->left, 0);
        EXPECT_LT(icon->right, width);
    }
    EXPECT_GT(kills.gap(weapon), 0);
    EXPECT_GT(weapon.gap(lives), 0);
    EXPECT_GT(lives.gap(armour), 0);
    Box radar;
    radar.add(radar_x - radar_icon_radius, height - radar_y - radar_icon_radius);
    radar.add(radar_x + radar_icon_radius, height - radar_y + radar_icon_radius);
    EXPECT_FALSE(radar.intersects(armour)) << "radar " << describe(radar) << ", armour " << describe(armour);
    EXPECT_GT(shot.shareNear(armour.left, armour.top, 48, 48, shield, 30), 0.05) << "the armour icon is covered";

    // Each number stands whole outside its icon: its glyphs (a digit is at least 10 pixels
    // high) are found in the strip between the icon and the screen's bottom edge, and
    // nowhere reach into a neighbour's icon.
    struct Number {
        const char* what;
        const Box& icon;
        Rgb colour;
    };
    for (const Number& number : {Number{"hit points", lives, livesText}, Number{"kills", kills, killsText}}) {
        const Box text = boxOf(shot, number.icon.left - 50, number.icon.bottom + 1, number.icon.right + 50, height - 1,
                               number.colour, 40);
        EXPECT_GE(text.height(), 10) << number.what << ": " << describe(text) << " under the icon "
                                     << describe(number.icon);
        for (const Box* icon : {&kills, &weapon, &lives, &armour})
            EXPECT_FALSE(text.intersects(*icon)) << number.what << " " << describe(text) << " over " << describe(*icon);
    }

    // The frame rate stands on its own, well away from the end-condition box.
    const Box names = boxOf(shot, 0, 0, width - 1, 80, limitName, 12);
    Box box = limits;
    if (!names.empty()) {
        box.add(names.left, names.top);
        box.add(names.right, names.bottom);
    }
    EXPECT_FALSE(fps.intersects(box)) << "frame rate " << describe(fps) << ", limits " << describe(box);
    EXPECT_GE(fps.gap(box), 30) << "frame rate " << describe(fps) << ", limits " << describe(box);

    game.client->signal(SIGTERM);
    EXPECT_EQ(0, game.client->waitForExit());
}

TEST_P(HudLayout, AScoreTableOfTwentyPlayersStaysOnTheScreenWithTheOwnRow)
{
    const int width = GetParam().first;
    const int height = GetParam().second;
    // Nineteen computer players; the table is shown at once.
    testsupport::JoinedClient game("gunner", "showstats true\n", false, {"--auto_ingame_menu=false"}, width, height,
                                   {"--game_init_commands=/addai 19"});
    ASSERT_TRUE(game.ready) << game.clientLog();

    using namespace GuiConfig;
    const int my = (height - height * stats_win_horizontal_percentage / 100) / 2;
    const int mx = (width - width * stats_win_vertical_percentage / 100) / 2;
    const Rgb self = colourOf(stats_self_font_r, stats_self_font_g, stats_self_font_b);
    const Rgb others = colourOf(stats_data_font_r, stats_data_font_g, stats_data_font_b);
    const Box radar = radarBox(height);

    // Wait for the table with every player: the rows of other players fill much of it (at
    // 640x480 they end above the HUD's icons, a third of the way up the table).
    Screenshot shot;
    Box own;
    Box rows;
    const bool shown = testsupport::waitUntil(
        [&] {
            if (!shot.capture(game.display.display()))
                return false;
            own = boxOf(shot, mx, my, width - mx, height - my, self, 12, radar);
            rows = boxOf(shot, mx, my, width - mx, height - my, others, 8, radar);
            return !own.empty() && rows.height() > (height - 2 * my) / 3;
        },
        40000);
    keepScreen(game.display.display(), "stats_" + std::to_string(width));
    ASSERT_TRUE(shown) << "own row " << describe(own) << ", rows " << describe(rows) << "\n" << game.clientLog();

    // No row is drawn below the table, where rows that do not fit would run off the screen:
    // no names in the name column's strip under it.
    const int nameColumnEnd = mx + (width - 2 * mx) * stats_win_name_col_percentage / 100;
    const Box below = boxOf(shot, mx, height - my + 2, nameColumnEnd, height - 1, others, 6, radar);
    EXPECT_LT(below.height(), 4) << "rows under the table: " << describe(below);
    EXPECT_LE(own.bottom, height - my) << "own row " << describe(own);

    game.client->signal(SIGTERM);
    EXPECT_EQ(0, game.client->waitForExit());
}

// At 640x480 a table of 21 players does not fit: its rows stop above the status row's icons
// and the radar (drawn before the table, they would be hidden under it), and its last line, in
// the header's colours, tells how many players are left out. Whether our tank still lives
// (with nineteen enemies it may not for long), the rows keep to the same place.
TEST(HudLayoutSmall, AScoreTableOfTwentyOnePlayersKeepsClearOfTheIconsAndSaysWhatItLeavesOut)
{
    const int width = 640;
    const int height = 480;
    // Nineteen computer players, our gunner and the stage's ready watcher.
    testsupport::JoinedClient game("gunner", "showstats true\n", false, {"--auto_ingame_menu=false"}, width, height,
                                   {"--game_init_commands=/addai 19"});
    ASSERT_TRUE(game.ready) << game.clientLog();
    std::vector<std::string> error;
    ASSERT_TRUE(GuiConfig::loadFile(testsupport::sourceDir() + "/data/guiconf.xml", error))
        << (error.empty() ? "" : error.back());

    using namespace GuiConfig;
    const int my = (height - height * stats_win_horizontal_percentage / 100) / 2;
    const int mx = (width - width * stats_win_vertical_percentage / 100) / 2;
    const int indent = (width - 2 * mx) * stats_win_line_indent_percentage / 100;
    const int x0 = mx + indent;
    const int x1 = width - mx - indent;
    const int header = my + (height - 2 * my) * stats_win_header_divider_percentage / 100;
    const int nameColumnEnd = x0 + (x1 - x0) * stats_win_name_col_percentage / 100;
    const Rgb self = colourOf(stats_self_font_r, stats_self_font_g, stats_self_font_b);
    const Rgb others = colourOf(stats_data_font_r, stats_data_font_g, stats_data_font_b);
    const Rgb headerColour = colourOf(stats_header_font_r, stats_header_font_g, stats_header_font_b);
    const Box lives = iconBox(width, height, lives_wx, lives_y);
    const Box armour = iconBox(width, height, armour_wx, armour_y);
    const Box radar = radarBox(height);

    // The table with its rows: our own and the others'.
    Screenshot shot;
    Box own;
    Box names;
    const bool shown = testsupport::waitUntil(
        [&] {
            if (!shot.capture(game.display.display()))
                return false;
            own = boxOf(shot, x0, header, nameColumnEnd, height - 1, self, 12, radar);
            names = boxOf(shot, x0, header, nameColumnEnd, height - 1, others, 8, radar);
            return !own.empty() && names.height() > (height - 2 * my) / 3;
        },
        40000);
    keepScreen(game.display.display(), "stats_21_640");
    ASSERT_TRUE(shown) << "own row " << describe(own) << ", names " << describe(names) << "\n" << game.clientLog();

    // Every line of text under the header: player rows in the data or self colours, and the
    // line for those left out in the header's colours, the last of them.
    Box rows = names;
    rows.add(own.left, own.top);
    rows.add(own.right, own.bottom);
    // Searched inside the table's frame, which is drawn in a colour near the header's.
    const Box leftOut = boxOf(shot, x0, rows.bottom + 1, nameColumnEnd, height - my - 4, headerColour, 12, radar);
    EXPECT_GE(leftOut.height(), 8) << "no line for the players left out under the rows " << describe(rows);
    EXPECT_GE(leftOut.right - leftOut.left, 60) << "line " << describe(leftOut);

    // Nothing of the table's lines lies over the icons.
    for (const Box* line : std::initializer_list<const Box*>{&rows, &leftOut}) {
        for (const Box* icon : std::initializer_list<const Box*>{&lives, &armour, &radar})
            EXPECT_FALSE(line->intersects(*icon)) << describe(*line) << " over " << describe(*icon);
    }
    // A row's box ends at its text's base line, so the last line's text, with the gap kept
    // between rows, ends above the icons too.
    EXPECT_LT(leftOut.bottom + stats_line_separation_width, std::min(lives.top, radar.top)) << describe(leftOut);

    game.client->signal(SIGTERM);
    EXPECT_EQ(0, game.client->waitForExit());
}

INSTANTIATE_TEST_SUITE_P(Sizes, HudLayout, ::testing::Values(std::make_pair(1024, 768), std::make_pair(640, 480)),
                         [](const ::testing::TestParamInfo<std::pair<int, int>>& info) {
                             return std::to_string(info.param.first) + "x" + std::to_string(info.param.second);
                         });
