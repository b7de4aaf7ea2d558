// The HUD's arithmetic, the message lines and the images the HUD draws.

#include "KeyEvents.h"
#include "client/app/GameClient.h"
#include "client/gui/GuiConfig.h"
#include "client/gui/HudMath.h"
#include "client/gui/InfoLayer.h"
#include "client/gui/Messages.h"
#include "client/render/Camera.h"
#include "client/render/FontManager.h"
#include "client/render/FontTTF.h"
#include "client/GLContext.h"
#include "foundation/Commander.h"
#include "foundation/DataFiles.h"
#include "foundation/Platform.h"
#include "foundation/Settings.h"
#include "model/GameParameters.h"
#include "support/TestSupport.h"

#include <SDL/SDL_image.h>
#include <SDL_ttf.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <vector>

namespace {

void loadOurConfig()
{
    std::vector<std::string> error;
    ASSERT_TRUE(GuiConfig::loadFile(testsupport::sourceDir() + "/data/guiconf.xml", error));
}

// A commander that keeps what it is asked to run.
class RecordingCommander : public Commander {
public:
    void execute(const std::string& command, int) override { lines.push_back(command); }
    std::vector<std::string> lines;
};

void type(Messages& messages, const std::string& text)
{
    for (const char character : text)
        messages.keyDown(keyOf(SDLK_UNKNOWN, static_cast<Uint16>(character)));
}

} // namespace

TEST(HudColours, FractionsAreHeldBetweenNothingAndFull)
{
    struct Case {
        int value;
        int max;
        float fraction;
    };
    const Case cases[] = {
        {50, 100, 0.5f}, {100, 100, 1.0f}, {0, 100, 0.0f},
        {150, 100, 1.0f}, // more hit points than the maximum (a repair bonus)
        {-20, 100, 0.0f}, // hit points below 0 before the death arrives
        {10, 0, 0.0f}, // a tank without armour
        {10, -5, 0.0f},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(c.fraction, hud::colourFraction(c.value, c.max)) << c.value << "/" << c.max;

    const float full[3] = {0.0f, 1.0f, 0.0f};
    const float empty[3] = {1.0f, 0.0f, 0.0f};
    float mixed[3];
    hud::mixColour(hud::colourFraction(30, 0), full, empty, mixed);
    EXPECT_FLOAT_EQ(1.0f, mixed[0]);
    EXPECT_FLOAT_EQ(0.0f, mixed[1]);
}

TEST(HudPreview, SamplesGrowGeometricallyAndAreCapped)
{
    EXPECT_EQ((std::vector<double>{0.1, 0.2, 0.4, 0.8}), hud::previewTimes(0.1, 2.0, 1.0));
    EXPECT_TRUE(hud::previewWarning(0.1, 2.0, 1.0).empty());
    // Only the muzzle point: the first sample is not below the bound.
    EXPECT_TRUE(hud::previewTimes(1.0, 2.0, 1.0).empty());
    EXPECT_TRUE(hud::previewWarning(1.0, 0.5, 1.0).empty());

    struct Case {
        const char* what;
        double start;
        double factor;
    };
    const Case endless[] = {{"start 0", 0.0, 2.0}, {"negative start", -0.1, 2.0}, {"factor 1", 0.1, 1.0},
                            {"shrinking factor", 0.1, 0.5}, {"barely growing", 1e-9, 1.0000001}};
    for (const Case& c : endless) {
        EXPECT_EQ(hud::kMaxPreviewSamples, hud::previewTimes(c.start, c.factor, 5.0).size()) << c.what;
        EXPECT_NE(std::string::npos, hud::previewWarning(c.start, c.factor, 5.0).find("aim_stime")) << c.what;
    }
}

TEST(HudDamageFlash, HitsAreClampedAndTheBigSoundStartsAboveTheMiddle)
{
    struct Case {
        int last;
        int now;
        float strength;
        bool big;
    };
    // blood_minhit 10, blood_maxhit 50: the middle is 30.
    const Case cases[] = {{100, 97, 0.10f, false}, {100, 69, 0.31f, true}, {100, 70, 0.30f, false},
                          {100, 0, 0.50f, true}};
    for (const Case& c : cases) {
        const hud::Hit hit = hud::damageFlash(c.last, c.now, 10, 50);
        EXPECT_NEAR(c.strength, hit.strength, 1e-6) << c.last - c.now;
        EXPECT_EQ(c.big, hit.big) << c.last - c.now;
    }
    EXPECT_FLOAT_EQ(0.5f, hud::flashOpacity(0, 1000, 0.5f));
    EXPECT_FLOAT_EQ(0.25f, hud::flashOpacity(500, 1000, 0.5f));
    EXPECT_FLOAT_EQ(0.0f, hud::flashOpacity(1000, 1000, 0.5f));
    EXPECT_FLOAT_EQ(0.0f, hud::flashOpacity(0, 0, 0.5f));
}

TEST(HudRadar, EntitiesOnTheRimAreDrawnAndOnesAtTheTankOrBeyondAreNot)
{
    const GLVector3<double> tank(100.0, 100.0, 5.0);
    const GLQuaternion straight(1.0, GLVector3<double>());
    double x = 0.0;
    double y = 0.0;
    // Exactly at the radar's range (the height does not count): on the disc's edge.
    ASSERT_TRUE(hud::radarDot(tank, GLVector3<double>(100.0, 700.0, 90.0), straight, 600.0, 64, 84, 84, x, y));
    EXPECT_NEAR(64.0, std::hypot(x - 84.0, y - 84.0), 1e-9);
    ASSERT_TRUE(hud::radarDot(tank, GLVector3<double>(400.0, 100.0, 5.0), straight, 600.0, 64, 84, 84, x, y));
    EXPECT_NEAR(32.0, std::hypot(x - 84.0, y - 84.0), 1e-9);
    EXPECT_FALSE(hud::radarDot(tank, GLVector3<double>(100.0, 700.001, 5.0), straight, 600.0, 64, 84, 84, x, y));
    EXPECT_FALSE(hud::radarDot(tank, GLVector3<double>(100.0, 100.0, 50.0), straight, 600.0, 64, 84, 84, x, y));
}

TEST(HudConditions, ValuesOfTheEndConditions)
{
    struct Case {
        std::string name;
        int limit;
        int current;
        std::string value;
        bool known;
    };
    const Case cases[] = {
        {"Fraglimit", 20, 7, "7 of 20", true},    {"Timelimit", 300000, 295000, "0:05", true},
        {"Timelimit", 300000, 305000, "-0:05", true}, {"Timelimit", 300000, 0, "5:00", true},
        {"Timelimit", 300000, 54999, "4:05", true}, {"Scorelimit", 10, 3, "", false},
    };
    for (const Case& c : cases) {
        bool known = !c.known;
        EXPECT_EQ(c.value, hud::conditionValue(c.name, c.limit, c.current, "of", known)) << c.name << c.current;
        EXPECT_EQ(c.known, known) << c.name;
    }
    std::string name = "timelimit";
    hud::capitaliseFirst(name);
    EXPECT_EQ("Timelimit", name);
}

TEST(HudScoreTable, ColumnsShareTheRowWithEqualGaps)
{
    const hud::StatsColumns touching = hud::statsColumns(100, 500, 40, 20, 20, 20);
    EXPECT_EQ(0, touching.gap);
    EXPECT_EQ((std::vector<int>{100, 300, 400, 500}),
              (std::vector<int>{touching.name, touching.score, touching.kills, touching.deaths}));
    const hud::StatsColumns gapped = hud::statsColumns(100, 500, 30, 20, 20, 20);
    EXPECT_EQ(500 / 50, gapped.gap);
    EXPECT_EQ((std::vector<int>{110, 270, 380, 490}),
              (std::vector<int>{gapped.name, gapped.score, gapped.kills, gapped.deaths}));
    EXPECT_LT(hud::statsColumns(0, 500, 50, 30, 20, 20).gap, 0);
}

TEST(HudScoreTable, RowsStayInsideTheTableAndTheOwnRowIsAlwaysShown)
{
    // 330 pixels under the header hold 12 rows of 4 + 22 pixels.
    EXPECT_EQ(12, hud::statsRowCapacity(330, 4, 22));
    EXPECT_EQ(1, hud::statsRowCapacity(10, 4, 22));
    EXPECT_EQ(1, hud::statsRowCapacity(100, 0, 0));

    struct Case {
        int count, local, capacity;
        std::vector<int> ranks;
        int leftOut;
    };
    const Case cases[] = {
        {3, 1, 12, {0, 1, 2}, 0},             // all fit
        {5, 4, 5, {0, 1, 2, 3, 4}, 0},        // exactly full: no line for the left out
        {20, 3, 5, {0, 1, 2, 3}, 16},         // own row among the best; the last row tells of 16
        {20, 17, 5, {0, 1, 2, 17}, 16},       // own row replaces the last place
        {20, -1, 5, {0, 1, 2, 3}, 16},        // an observer sees the best
        {20, 19, 1, {19}, 19},                // a single row is the own one
        {20, 19, 2, {19}, 19},                // the own row and the line
        {0, -1, 5, {}, 0},
    };
    for (const Case& c : cases) {
        const hud::StatsRows rows = hud::statsRows(c.count, c.local, c.capacity);
        EXPECT_EQ(c.ranks, rows.ranks) << c.count << " players, own rank " << c.local << ", " << c.capacity << " rows";
        EXPECT_EQ(c.leftOut, rows.leftOut) << c.count << " players, " << c.capacity << " rows";
    }
    EXPECT_EQ("9 more players not shown", hud::leftOutLine("%d more players not shown", 9));
    EXPECT_EQ("Nicht gezeigt: 9", hud::leftOutLine("Nicht gezeigt:", 9)); // a translation without the mark
}

TEST(HudScoreTable, RowsKeepAboveTheIconsTheyWouldCover)
{
    // The status row's icons (48 pixels, centred 58 up) and the radar (128 pixels at 84, 84)
    // at 640 pixels wide; the rows span 143 to 497 there.
    const std::vector<hud::ScreenBox> icons = {
        {566, 34, 614, 82}, {466, 34, 514, 82}, {351, 34, 399, 82}, {236, 34, 284, 82}, {20, 20, 148, 148}};
    EXPECT_EQ(148 + 4, hud::statsRowsFloor(icons, 143, 497, 48, 4));
    // Narrower rows that miss the radar only keep above the status row.
    EXPECT_EQ(82 + 4, hud::statsRowsFloor(icons, 200, 497, 48, 4));
    // Rows clear of every icon keep to the table's own edge, as do rows over no HUD at all.
    EXPECT_EQ(48, hud::statsRowsFloor(icons, 150, 230, 48, 4));
    EXPECT_EQ(48, hud::statsRowsFloor({}, 0, 640, 48, 4));
    EXPECT_EQ(200, hud::statsRowsFloor(icons, 143, 497, 200, 4));
}

TEST(HudMessages, LinesFadeAndVanishWithAge)
{
    loadOurConfig();
    GuiConfig::messages_lines = 5;
    struct Case {
        int fade;
        int max;
        int age;
        bool kept;
        float opacity;
    };
    const Case cases[] = {
        {1000, 3000, 0, true, 1.0f},     {1000, 3000, 1000, true, 1.0f}, {1000, 3000, 2000, true, 0.5f},
        {1000, 3000, 3000, true, 0.0f},  {1000, 3000, 3001, false, 0.0f},
        // Equal times: no fading, the line vanishes at once.
        {3000, 3000, 3000, true, 1.0f},  {3000, 3000, 3001, false, 0.0f},
    };
    for (const Case& c : cases) {
        GuiConfig::messages_fade_time = c.fade;
        GuiConfig::messages_max_time = c.max;
        Messages messages;
        messages.addMessage("hello");
        const int added = messages.getLines().front().tick;
        const std::list<float> opacities = messages.age(added + c.age);
        EXPECT_EQ(c.kept ? 1u : 0u, messages.getLines().size()) << c.fade << " " << c.max << " " << c.age;
        if (c.kept) {
            EXPECT_FLOAT_EQ(c.opacity, opacities.front()) << c.fade << " " << c.max << " " << c.age;
        }
    }

    Messages messages;
    for (const char* text : {"one", "two", "three", "four", "five", "six"})
        messages.addMessage(text);
    ASSERT_EQ(5u, messages.getLines().size());
    EXPECT_EQ("six", messages.getLines().front().text);
    EXPECT_EQ("two", messages.getLines().back().text);
}

TEST(HudMessages, TheChatLineSendsWhatWasTypedWhenReturnClosesIt)
{
    RecordingCommander commander;
    Messages messages;
    messages.setCommander(&commander);
    EXPECT_FALSE(messages.keyDown(keyOf(SDLK_a, 'a'))) << "keys pass while the chat is closed";
    messages.activateChat();
    ASSERT_TRUE(messages.isChatActive());
    type(messages, " hi  /all");
    EXPECT_TRUE(messages.keyDown(keyOf(SDLK_ESCAPE, 27)));
    EXPECT_TRUE(messages.isChatActive()) << "Escape only edits the line";
    EXPECT_TRUE(messages.keyDown(keyOf(SDLK_BACKSPACE, 8)));
    EXPECT_TRUE(messages.keyDown(keyOf(SDLK_RETURN)));
    EXPECT_FALSE(messages.isChatActive());

    // Keypad Enter sends like Return; an empty line sends nothing and still closes the chat.
    messages.activateChat();
    type(messages, "gg");
    EXPECT_TRUE(messages.keyDown(keyOf(SDLK_KP_ENTER)));
    messages.activateChat();
    EXPECT_TRUE(messages.keyDown(keyOf(SDLK_RETURN)));
    EXPECT_FALSE(messages.isChatActive());

    commander.process();
    EXPECT_EQ((std::vector<std::string>{"/chat  hi  /al", "/chat gg"}), commander.lines);
}

// Every image the definition tables and the HUD configuration name exists and loads.
TEST(HudImages, EveryNamedImageLoads)
{
    loadOurConfig();
    if (gGameParameters.tanks().empty())
        gGameParameters.load();
    std::set<std::string> names = {GuiConfig::kills_icon,        GuiConfig::lives_icon,
                                   GuiConfig::armour_icon,       GuiConfig::radar_icon,
                                   GuiConfig::aim_gunsight_icon, GuiConfig::aim_gunsight_icon_out,
                                   GuiConfig::aim_gunsight_icon_small, GuiConfig::stats_win_image,
                                   GuiConfig::stats_ready_image, GuiConfig::mmain_background};
    size_t icons = 0;
    for (const WeaponParams& weapon : gGameParameters.weapons())
        icons += names.insert(weapon.icon).second ? 1 : 0;
    for (const BonusParams& bonus : gGameParameters.bonuses())
        icons += names.insert(bonus.icon).second ? 1 : 0;
    names.erase("");
    EXPECT_GE(icons, 8u);
    for (const std::string& name : names) {
        SDL_Surface* const image = IMG_Load(locateFile(name).c_str());
        EXPECT_NE(nullptr, image) << name;
        if (image) {
            EXPECT_GT(image->w, 0) << name;
            SDL_FreeSurface(image);
        }
    }
}

// The server's weapon and bonus ids reach the icon tables unchecked; ids our tables do not
// have must draw nothing rather than read past them.
TEST(HudImages, IconsOfUnknownIdsAreNone)
{
    ASSERT_TRUE(ensureGLContext());
    loadOurConfig();
    if (gGameParameters.tanks().empty())
        gGameParameters.load();
    GameClient game;
    InfoLayer layer(game);
    layer.init();
    const int weapons = static_cast<int>(gGameParameters.weapons().size());
    const int bonuses = static_cast<int>(gGameParameters.bonuses().size());
    ASSERT_GT(weapons, 0);
    EXPECT_NE(nullptr, layer.weaponIcon(0));
    EXPECT_NE(nullptr, layer.bonusIcon(0));
    for (const int id : {-1, weapons, 1000000})
        EXPECT_EQ(nullptr, layer.weaponIcon(id)) << id;
    for (const int id : {-1, bonuses, 1000000})
        EXPECT_EQ(nullptr, layer.bonusIcon(id)) << id;

    // Only lasting bonuses are listed; unknown ids are not.
    for (int id = 0; id < bonuses; ++id)
        layer.addActiveBonus(id);
    layer.addActiveBonus(bonuses);
    layer.addActiveBonus(-1);
    std::list<int> lasting;
    for (int id = 0; id < bonuses; ++id) {
        if (gGameParameters.bonuses()[id].duration > 0 || gGameParameters.bonuses()[id].outlive_tank)
            lasting.push_back(id);
    }
    EXPECT_EQ(lasting, layer.getActiveBonuses());
    ASSERT_FALSE(lasting.empty());
    layer.bonusExpired(lasting.front());
    lasting.pop_front();
    EXPECT_EQ(lasting, layer.getActiveBonuses());
    layer.release();
}

TEST(HudNames, ANameAtTheChaseDistanceIsNoTallerThanAHudLineAndNeighboursKeepApart)
{
    ASSERT_TRUE(ensureGLContext());
    ASSERT_TRUE(TTF_WasInit() || TTF_Init() == 0);
    loadOurConfig();
    FontManager& fonts = *FontManager::getInstance();
    const FontRef info = fonts.getFont(GuiConfig::info_font, GuiConfig::info_font_size);
    const FontRef messages = fonts.getFont(GuiConfig::messages_font, GuiConfig::messages_font_size);
    ASSERT_TRUE(info && info->getPayload() && messages && messages->getPayload());
    FontTTF& infoFont = dynamic_cast<FontTTF&>(*info->getPayload());
    FontTTF& lineFont = dynamic_cast<FontTTF&>(*messages->getPayload());
    const TextEntry* const line = lineFont.getEntry("Ag");
    const TextEntry* const label = infoFont.getEntry("Ag");
    ASSERT_TRUE(line && label);

    // The chase camera's distance from its tank, and pixels per world unit there: the
    // projection keeps the horizontal field of view, so a unit spans the same pixels up and
    // across.
    const Tracer tracer;
    const double distance = std::hypot(tracer.getDistance(), tracer.getZplus());
    const double halfWidth = std::tan(gSettings.getFloat("fovx") * 3.14159265358979 / 360.0) * distance;
    const double scale = GuiConfig::tank_names_font_scale;
    for (const int width : {1024, 640}) {
        const double pixelsPerUnit = width / (2.0 * halfWidth);
        const double labelPixels = label->height * scale * pixelsPerUnit;
        EXPECT_LE(labelPixels, line->height) << "at " << width << " pixels wide";
        // ... and still tall enough to read where the HUD is sharp.
        if (width == 1024) {
            EXPECT_GE(labelPixels, 0.75 * line->height);
        }
    }

    // Tanks side by side: two hulls' widths apart (5.8 units each) plus a hull's length
    // between their centres. Most names of the names file keep apart at that distance.
    std::vector<std::string> names;
    ASSERT_TRUE(platform::readTextLines(testsupport::sourceDir() + "/data/names.txt", names));
    std::vector<double> widths;
    for (const std::string& name : names) {
        const TextEntry* const entry = infoFont.getEntry(name);
        ASSERT_TRUE(entry) << name;
        widths.push_back(entry->width * scale);
    }
    std::sort(widths.begin(), widths.end());
    const double sideBySide = 2.0 * 5.8 + 9.6;
    EXPECT_LT(widths[widths.size() / 2], sideBySide - 1.0) << "median name width in world units";
    EXPECT_LT(widths[widths.size() * 3 / 4], sideBySide) << "three quarters of the names";
}
