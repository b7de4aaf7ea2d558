// The console: its lines, the breaking of long lines, the keys it takes, and its slide.

#include "KeyEvents.h"
#include "ClientAppFixture.h"

#include "client/app/CommanderClient.h"
#include "client/app/Console.h"
#include "client/gui/GuiConfig.h"
#include "foundation/Platform.h"
#include "foundation/Settings.h"

#include <SDL_ttf.h>

#include <string>
#include <vector>

namespace {

// Ten pixels per character, a UTF-8 character counting once.
int tenPerCharacter(const std::string& text)
{
    int characters = 0;
    // Bytes of the form 10xxxxxx continue a UTF-8 character and are not counted: of the two bytes
    // c3 a4 only the first adds one, which gives 10 pixels.
    for (const char byte : text)
        characters += (static_cast<unsigned char>(byte) & 0xc0) != 0x80;
    return 10 * characters;
}

class ConsoleInput : public ClientAppFixture {};

} // namespace

// At ten pixels a character, a width of 30 holds three: "abc" fits exactly and stays whole,
// "abcdefg" breaks into 3, 3 and 1. An empty text still yields one empty line. The last row has
// four characters in eight bytes and breaks after the sixth byte.
TEST(ConsoleLines, LongLinesBreakWhereTheyReachTheWidth)
{
    struct Case {
        std::string text;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"abc", {"abc"}},
        {"abcd", {"abc", "d"}},
        {"abcdefg", {"abc", "def", "g"}},
        {"ab", {"ab"}},
        {"", {""}},
        // Never inside a character.
        {"\xc3\xa4\xc3\xb6\xc3\xbc\xc3\x9f", {"\xc3\xa4\xc3\xb6\xc3\xbc", "\xc3\x9f"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.lines, breakTextByWidth(c.text, 30, tenPerCharacter)) << "'" << c.text << "'";
}

TEST(ConsoleLines, TheNewestLineComesFirstAndTheOldestGoesBeyondTheMaximum)
{
    gSettings.set("console_lines", "20");
    Console console;
    for (int line = 1; line <= 21; ++line)
        console.printLine("line " + std::to_string(line));
    const auto lines = console.getLines();
    ASSERT_EQ(20u, lines.size());
    EXPECT_EQ("line 21", lines.front());
    EXPECT_EQ("line 2", lines.back());
    console.clear();
    EXPECT_TRUE(console.getLines().empty());
}

TEST(ConsoleSlide, TheBoxMovesInStepsAndAToggleReversesItWhereItIs)
{
    testsupport::WorkingDirectory directory(testsupport::sourceDir());
    std::vector<std::string> error;
    ASSERT_TRUE(GuiConfig::loadFile(testsupport::sourceDir() + "/data/guiconf.xml", error));
    ASSERT_TRUE(TTF_WasInit() || TTF_Init() == 0);
    Console console;
    console.loadFonts();
    const float box = console.getBoxHeight();
    // With a lower box the opening would stop at 0 within the three frames below, and the exact
    // offsets expected there would no longer hold.
    ASSERT_GT(box, 3 * Console::kSlideStep);
    // The offset is how much of the box is hidden: its full height when closed, 0 when open.
    EXPECT_EQ(box, console.getSlideOffset());
    EXPECT_FALSE(console.slide()) << "fully hidden: nothing to draw";

    console.toggle();
    for (int frame = 0; frame < 3; ++frame)
        EXPECT_TRUE(console.slide());
    EXPECT_EQ(box - 3 * Console::kSlideStep, console.getSlideOffset());
    // This toggle comes while the box is still moving; the next frame goes back one step from
    // there, from three steps open to two.
    console.toggle();
    EXPECT_TRUE(console.slide());
    EXPECT_EQ(box - 2 * Console::kSlideStep, console.getSlideOffset());
    // Ends because slide returns false once the box is fully hidden.
    while (console.slide()) {
    }
    EXPECT_GE(console.getSlideOffset(), box);

    console.toggle();
    for (int frame = 0; frame < 100; ++frame)
        console.slide();
    EXPECT_EQ(0.0f, console.getSlideOffset()) << "never below fully open";
    console.toggle();

    // The error message goes after its time, shown or hidden.
    console.setErrorMessage("Unable to connect to the server.");
    // The time is passed in, so the expiry is checked without waiting.
    const uint32_t now = static_cast<uint32_t>(platform::ticks());
    EXPECT_TRUE(console.isErrorMessageShown(now));
    EXPECT_FALSE(console.isErrorMessageShown(now + static_cast<uint32_t>(GuiConfig::con_errmsg_max_time) + 1));
    console.shutdown();
}

TEST_F(ConsoleInput, HiddenItTakesNoKeyShownItTakesEveryKeyAndRunsTheTypedLine)
{
    Console& console = *mApplication->getConsole();
    ASSERT_FALSE(console.isShown());
    for (const bool pressed : {true, false})
        EXPECT_FALSE(console.key(keyOf(SDLK_a, 'a'), pressed));
    EXPECT_EQ("", console.getInputLine().getText());

    EXPECT_FALSE(console.key(keyOf(SDLK_w, 'w'), true));  // held in the game
    run("console");
    ASSERT_TRUE(console.isShown());
    // Let go while the console is open: the game must hear it, or the tank drives on.
    EXPECT_FALSE(console.key(keyOf(SDLK_w, 'w'), false));
    struct Case {
        SDLKey sym;
        Uint16 unicode;
        bool pressed;
    };
    // Releases too: a key typed here must not reach a game binding when it goes up.
    const Case typing[] = {
        {SDLK_c, 'c', true}, {SDLK_c, 'c', false}, {SDLK_o, 'o', true}, {SDLK_TAB, '\t', true},
        {SDLK_UP, 0, true},  {SDLK_DOWN, 0, true}, {SDLK_LSHIFT, 0, true}, {SDLK_LSHIFT, 0, false},
        {SDLK_o, 'o', true}, {SDLK_o, 'o', false}, {SDLK_BACKSPACE, '\b', true},
    };
    // Only the c and the first o stay: Tab, the arrows and Shift add no text, and Backspace
    // removes the second o.
    for (const Case& c : typing)
        EXPECT_TRUE(console.key(keyOf(c.sym, c.unicode), c.pressed)) << c.sym;
    EXPECT_EQ("co", console.getInputLine().getText());

    // Completes the "co" already typed to "consolemessage #typed". The cast works because SDL's
    // key codes for these characters equal their ASCII values.
    for (const char character : std::string("nsolemessage #typed"))
        console.key(keyOf(static_cast<SDLKey>(character), static_cast<Uint16>(character)), true);
    EXPECT_TRUE(console.key(keyOf(SDLK_RETURN, '\r'), true));
    EXPECT_EQ("", console.getInputLine().getText());
    // The echo, then the command's own line once the commander ran it.
    EXPECT_EQ("consolemessage #typed", lastLine());
    // Return only hands the line over; it runs here, which is why the echo was still the last line
    // before this call.
    mApplication->getCommanderClient()->process();
    EXPECT_EQ("typed", lastLine());

    run("console");
    EXPECT_FALSE(console.isShown());
    EXPECT_FALSE(console.key(keyOf(SDLK_RETURN, '\r'), true));
}
