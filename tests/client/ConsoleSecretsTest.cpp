// A password typed into the console never stands readable on it nor in the log, whatever the
// case the command is typed in: the input line draws it as stars while it is typed, the echo
// of the line shows stars, and nothing the line makes the console print or the log keep
// afterwards brings the password back.

#include "KeyEvents.h"
#include "ClientAppFixture.h"

#include "client/app/CommanderClient.h"
#include "client/app/Console.h"

#include <string>
#include <vector>

namespace {

class ConsoleSecrets : public ClientAppFixture {};

// Every log line of every level, as the log file would get it.
class LogLines : public LogAcceptor {
public:
    LogLines() : mThreshold(gLog.threshold())
    {
        gLog.setThreshold(Log::kTrace);
        gLog.setSink(this);
    }
    ~LogLines() override
    {
        gLog.setSink(nullptr);
        gLog.setThreshold(mThreshold);
    }
    void acceptLine(const std::string& line) override { mLines.push_back(line); }

    std::vector<std::string> mLines;

private:
    int mThreshold;
};

} // namespace

TEST_F(ConsoleSecrets, TypedPasswordsShowAsStarsOnTheLinesAndInTheLog)
{
    struct Case {
        const char* typed;
        const char* shown;
    };
    const Case cases[] = {
        {"/wannabeadmin hunter2", "/wannabeadmin *****"},
        {"/su hunter2", "/su *****"},
        {"   /su    hunter2   ", "   /su *****"},
        {"/wannabeadmin\thunter2", "/wannabeadmin *****"},
        {"alias op /wannabeadmin hunter2", "alias op /wannabeadmin *****"},
        // The command in any case: still a password typed.
        {"/WANNABEADMIN hunter2", "/WANNABEADMIN *****"},
        {"/Su hunter2", "/Su *****"},
        {"/sU hunter2", "/sU *****"},
        {"/WannaBeAdmin hunter2", "/WannaBeAdmin *****"},
        {"ALIAS op /SU hunter2", "ALIAS op /SU *****"},
        {"setvar SERVER_PASSWORD hunter2", "setvar SERVER_PASSWORD *****"},
        // No password, or none to hide: as typed.
        {"/wannabeadmin", "/wannabeadmin"},
        {"/SU   ", "/SU   "},
        {"/say hunter2", "/say hunter2"},
        {"/sudo hunter2", "/sudo hunter2"},
        {"/SUDO hunter2", "/SUDO hunter2"},
        {"setvar player_name hunter2", "setvar player_name hunter2"},
    };
    Console& console = *mApplication->getConsole();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        console.clear();
        LogLines log;
        console.submitLine(c.typed);
        EXPECT_EQ(c.shown, lastLine());
        mApplication->getCommanderClient()->process();
        const bool masked = std::string(c.shown).find("*****") != std::string::npos;
        bool logged = false;
        for (const std::string& line : log.mLines) {
            logged = logged || line.find(c.shown) != std::string::npos;
            if (masked) {
                EXPECT_EQ(std::string::npos, line.find("hunter2")) << "log: " << line;
            }
        }
        EXPECT_TRUE(logged) << "the log keeps the line as shown";
        if (!masked)
            continue;
        for (const std::string& line : console.getLines())
            EXPECT_EQ(std::string::npos, line.find("hunter2")) << "console: " << line;
    }
    CommanderClient::aliases().clear();
}

// While it is typed, the console draws the password as stars and keeps what was typed; the
// cursor mark stands where the cursor is.
TEST_F(ConsoleSecrets, ThePasswordBeingTypedIsDrawnAsStars)
{
    struct Case {
        const char* typed;
        std::vector<SDLKey> then; // keys pressed after typing
        const char* drawn;
    };
    const Case cases[] = {
        {"/wannabeadmin SECRET", {}, "/wannabeadmin ******_"},
        {"/su hunter2", {}, "/su *******_"},
        {"  /su  pw", {}, "  /su  **_"},
        {"alias op /su pw", {}, "alias op /su **_"},
        {"setvar server_password pw", {}, "setvar server_password **_"},
        {"/su p\xc3\xa4", {}, "/su **_"},
        {"/WANNABEADMIN SECRET", {}, "/WANNABEADMIN ******_"},
        {"/Su hunter2", {}, "/Su *******_"},
        // The cursor among the stars, and before them.
        {"/su abc", {SDLK_LEFT, SDLK_LEFT}, "/su *_**"},
        {"/su abc", {SDLK_HOME}, "_/su ***"},
        {"/su abc", {SDLK_HOME, SDLK_RIGHT, SDLK_RIGHT}, "/s_u ***"},
        // No password yet, or none to hide: as typed.
        {"/wannabeadmin", {}, "/wannabeadmin_"},
        {"/wannabeadmin ", {}, "/wannabeadmin _"},
        {"/say SECRET", {}, "/say SECRET_"},
        {"/sudo SECRET", {}, "/sudo SECRET_"},
        {"/SUDO SECRET", {}, "/SUDO SECRET_"},
    };
    Console& console = *mApplication->getConsole();
    console.toggle();
    ASSERT_TRUE(console.isShown());
    for (const Case& c : cases) {
        for (const char16_t character : utf8ToUtf16(c.typed)) {
            const SDLKey sym = character < 128 ? static_cast<SDLKey>(character) : SDLK_UNKNOWN;
            console.keyDown(keyOf(sym, static_cast<Uint16>(character)));
        }
        for (const SDLKey key : c.then)
            console.keyDown(keyOf(key));
        EXPECT_EQ(c.drawn, console.getDrawnInputLine()) << c.typed;
        EXPECT_EQ(c.typed, console.getInputLine().getText()) << "what was typed is kept";
        console.keyDown(keyOf(SDLK_RETURN));
        EXPECT_EQ(maskSecrets(c.typed), lastLine());
        mApplication->getCommanderClient()->process();
    }
    console.toggle();
    CommanderClient::aliases().clear();
}
