// A password typed into the console never stands readable on it: the echo of the line shows
// stars, and nothing the line makes the console print afterwards brings the password back.

#include "ClientAppFixture.h"

#include "client/app/CommanderClient.h"
#include "client/app/Console.h"

#include <string>

namespace {

class ConsoleSecrets : public ClientAppFixture {};

} // namespace

TEST_F(ConsoleSecrets, TypedPasswordsShowAsStarsOnTheLines)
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
        // No password, or none to hide: as typed.
        {"/wannabeadmin", "/wannabeadmin"},
        {"/su   ", "/su   "},
        {"/say hunter2", "/say hunter2"},
        {"/sudo hunter2", "/sudo hunter2"},
        {"setvar player_name hunter2", "setvar player_name hunter2"},
    };
    Console& console = *mApplication->getConsole();
    // With the log mirrored too: the trace lines of the command must not bring it back.
    console.setLogInConsole(true);
    for (const Case& c : cases) {
        console.clear();
        console.submitLine(c.typed);
        EXPECT_EQ(c.shown, lastLine()) << c.typed;
        mApplication->getCommanderClient()->process();
        if (std::string(c.shown).find("*****") == std::string::npos)
            continue;
        for (const std::string& line : console.getLines())
            EXPECT_EQ(std::string::npos, line.find("hunter2")) << c.typed << " -> " << line;
    }
    console.setLogInConsole(false);
    CommanderClient::aliases().clear();
}
