// Sound themes: which names a theme file maps, and what a broken theme leaves in force.

#include "client/SoundTestSupport.h"
#include "client/sound/SoundTheme.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

TEST(SoundTheme, ItemsFromTheFirstItemOnMapTheirNames)
{
    SoundTheme& theme = *SoundTheme::getInstance();
    ASSERT_TRUE(theme.load(testsupport::fixture("sound/theme_mixed.xml")));
    struct Case {
        const char* asked;
        const char* used;
    };
    const Case cases[] = {
        {"a.wav", "f.wav"}, // a later item with the same name wins
        {"c.wav", "d.wav"}, // an element after the first item counts whatever its name
        {"e.wav", "e.wav"}, // an item without in_theme is skipped
        {"other.wav", "other.wav"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.used, theme.map(c.asked)) << c.asked;

    soundtest::LogLines log;
    EXPECT_FALSE(theme.load(testsupport::fixture("sound/no_such_theme.xml")));
    EXPECT_EQ(1, log.count("Probably file not exist or isn't a valid XML file"));
    EXPECT_EQ("f.wav", theme.map("a.wav")) << "a theme that does not load leaves the last one in force";
    SoundTheme::deleteInstance();
}
