/*
 * Loads the GUI configuration and checks the values it leaves behind and the exact messages given
 * when a file is refused. The faulty variants are regex edits of the project's own file, written
 * to a temporary folder and loaded from there, so each differs from a working file only where its
 * case needs it. Loaded values sit in static members of GuiConfig that the tests share, so a test
 * has to load before it reads them.
 */
#include "client/gui/GuiConfig.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <regex>

namespace {

// Read afresh on each call, so every edit starts from the unmodified text.
std::string ourFile()
{
    return testsupport::readFile(testsupport::sourceDir() + "/data/guiconf.xml");
}

// Our file with one element's whole line replaced.
std::string withElement(const std::string& name, const std::string& replacement)
{
    // [^<]* limits the match to elements holding plain text, without children. The name goes into
    // the pattern unescaped, and a name that matches nothing gives back the text unchanged. The
    // line break is not part of the match, so an empty replacement leaves a blank line.
    const std::regex line("[ \\t]*<" + name + ">[^<]*</" + name + ">");
    return std::regex_replace(ourFile(), line, replacement, std::regex_constants::format_first_only);
}

// An empty result stands for success. Each refusal case expects at least one message, so a broken
// file that loads after all fails the comparison.
std::vector<std::string> loadText(const std::string& text, const std::string& path)
{
    testsupport::writeFile(path, text);
    std::vector<std::string> error;
    if (GuiConfig::loadFile(path, error))
        return {};
    return error;
}

} // namespace

TEST(GuiConfig, OurFileLoadsEveryElement)
{
    std::vector<std::string> error;
    ASSERT_TRUE(GuiConfig::loadFile(testsupport::sourceDir() + "/data/guiconf.xml", error))
        << (error.empty() ? "" : error.back());
    EXPECT_EQ(GuiConfig::kills_icon, "hud_kills.png");
    EXPECT_EQ(GuiConfig::radar_x, 84);
    EXPECT_DOUBLE_EQ(GuiConfig::radar_radius, 600.0);
    EXPECT_FLOAT_EQ(GuiConfig::info_str_g, 0.78f);
    EXPECT_EQ(GuiConfig::loading_font_size, 28);
    EXPECT_EQ(GuiConfig::conditions::position, "center-top");
    EXPECT_EQ(GuiConfig::conditions::border_space, 12);
    // The four shares must fill the row exactly: statsColumns spreads what is left of 100 as gaps,
    // and a sum above 100 makes the gap negative.
    EXPECT_EQ(GuiConfig::stats_win_name_col_percentage + GuiConfig::stats_win_score_col_percentage +
                  GuiConfig::stats_win_kills_col_percentage + GuiConfig::stats_win_deaths_col_percentage,
              100);
    // Every file the configuration names is ours or the system's.
    for (const std::string& image : {GuiConfig::kills_icon, GuiConfig::lives_icon, GuiConfig::armour_icon,
                                     GuiConfig::radar_icon, GuiConfig::aim_gunsight_icon,
                                     GuiConfig::aim_gunsight_icon_out, GuiConfig::aim_gunsight_icon_small,
                                     GuiConfig::stats_win_image, GuiConfig::stats_ready_image})
        EXPECT_FALSE(testsupport::readFile(testsupport::sourceDir() + "/data/bitmaps/" + image).empty()) << image;
    // This image is looked up in data/menu, unlike the ones above, which come from data/bitmaps.
    EXPECT_FALSE(
        testsupport::readFile(testsupport::sourceDir() + "/data/menu/" + GuiConfig::mmain_background).empty());
    // Font names are used as paths just as they stand, with no source folder in front, so the
    // system fonts they name must be installed where the test runs.
    for (const std::string& font : {GuiConfig::info_font, GuiConfig::info_icons_font, GuiConfig::messages_font,
                                    GuiConfig::stats_header_font, GuiConfig::stats_data_font, GuiConfig::con_font,
                                    GuiConfig::con_errmsg_font, GuiConfig::loading_font,
                                    GuiConfig::conditions::namefont, GuiConfig::conditions::valuefont})
        EXPECT_FALSE(testsupport::readFile(font).empty()) << font;
}

TEST(GuiConfig, BrokenFilesAreRefusedWithTheReason)
{
    testsupport::TempDir folder;
    const std::string path = folder.file("guiconf.xml");
    struct Case {
        const char* what;
        std::string text;
        std::vector<std::string> error;
    };
    // Each error list is compared whole, in order. Removing both radar_x and fps_r yields a
    // message for radar_x alone, because loading stops at the first missing element. A bad number
    // yields two lines, the failed conversion and then the getter's own. The conditions pattern
    // uses [\s\S] because a dot does not match line breaks.
    const Case cases[] = {
        {"not XML", "<guiconf>", {"Unable to load " + path + " Probably file not exist or isn't a valid XML file"}},
        {"another root", "<hud/>", {"There is no root element guiconf in file " + path}},
        {"radar_x and later ones missing",
         std::regex_replace(withElement("radar_x", ""), std::regex("<fps_r>[^<]*</fps_r>"), ""),
         {"Missing element radar_x in file " + path}},
        {"empty element", withElement("info_font", "<info_font></info_font>"),
         {"Missing element info_font in file " + path}},
        {"no conditions group",
         std::regex_replace(ourFile(), std::regex("<conditions>[\\s\\S]*</conditions>"), ""),
         {"Missing element conditions.position in file " + path}},
        {"conditions element missing", withElement("valuesize", ""),
         {"Missing element conditions.valuesize in file " + path}},
        {"unused but required", withElement("con_errmsg_fade_time", ""),
         {"Missing element con_errmsg_fade_time in file " + path}},
        {"integer that is not a number", withElement("kills_y", "<kills_y>abc</kills_y>"),
         {"get_long Unable to convert abc into long!", "get_int Conversion MUST be OK"}},
        {"real that is not a number", withElement("aim_r", "<aim_r>bright</aim_r>"),
         {"get_float Unable to convert bright into float!", "get_float Conversion MUST be OK"}},
    };
    // The expected messages were built with this same path, so every case has to be loaded from
    // it.
    for (const Case& c : cases)
        EXPECT_EQ(loadText(c.text, path), c.error) << c.what;
}

TEST(GuiConfig, IntegersInCNotationAndAnyElementOrder)
{
    testsupport::TempDir folder;
    // Move the first element to the end and write an integer in hexadecimal.
    std::string text = withElement("kills_y", "<kills_y>0x10</kills_y>");
    const std::regex first("[ \\t]*<info_font>[^<]*</info_font>");
    std::smatch found;
    ASSERT_TRUE(std::regex_search(text, found, first));
    // The match holds iterators into text, which the assignment below invalidates, so the element
    // is copied out first.
    const std::string moved = found.str();
    text = std::regex_replace(text, first, "", std::regex_constants::format_first_only);
    // Replacing zero characters inserts the element just before the closing tag, keeping it inside
    // the root.
    text.replace(text.find("</guiconf>"), 0, moved + "\n");

    EXPECT_TRUE(loadText(text, folder.file("guiconf.xml")).empty());
    // 0x10 is 1 * 16 + 0; a decimal-only reading would not give 16.
    EXPECT_EQ(GuiConfig::kills_y, 16);
    EXPECT_EQ(GuiConfig::info_font, "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf");
}
