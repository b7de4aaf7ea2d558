// While the player's wreck stands, the game menu says why no new tank comes and when "Enter
// game" comes back, in English and German, whole in its box at every window size. Measured
// with the GUI's own layout and font on its null renderer.

#include "client/app/VideoScreen.h"
#include "client/gui/MenuBasic.h"
#include "client/gui/MenuInGame.h"
#include "client/gui/OptionChoices.h"
#include "foundation/Translator.h"
#include "support/TestSupport.h"

#include "NullGui.h"

#include <CEGUI/CEGUI.h>
#include <CEGUI/CentredRenderedString.h>
#include <CEGUI/RenderedStringWordWrapper.h>
#include <gtest/gtest.h>

#include <string>

namespace {

class WreckWait : public ::testing::Test {
protected:
    NullGui mGui{VideoScreen::guiSchemeFiles(), VideoScreen::kGuiDefaultFontFile};
};

} // namespace

TEST_F(WreckWait, TheMenuSaysWhyAndWhenEnterGameComesBack)
{
    struct Case {
        bool refused;
        int64_t millisecondsLeft;
        const char* english;
        const char* german;
    };
    const Case cases[] = {
        {false, 2500, "Your tank is a wreck. \"Enter game\" comes back in 3 s.",
         "Dein Panzer ist ein Wrack. \xe2\x80\x9eIns Spiel\xe2\x80\x9c kommt in 3 s wieder."},
        {true, 1, "No new tank while your wreck stands. \"Enter game\" comes back in 1 s.",
         "Kein neuer Panzer, solange dein Wrack steht. \xe2\x80\x9eIns Spiel\xe2\x80\x9c kommt in 1 s wieder."},
        {true, 5000, "No new tank while your wreck stands. \"Enter game\" comes back in 5 s.",
         "Kein neuer Panzer, solange dein Wrack steht. \xe2\x80\x9eIns Spiel\xe2\x80\x9c kommt in 5 s wieder."},
        // The count ran out and the wreck still stands (a server with a longer wreck time).
        {true, 0, "No new tank while your wreck stands. \"Enter game\" comes back as soon as the wreck is gone.",
         "Kein neuer Panzer, solange dein Wrack steht. \xe2\x80\x9eIns Spiel\xe2\x80\x9c kommt wieder, sobald das "
         "Wrack weg ist."},
        {false, -300, "Your tank is a wreck. \"Enter game\" comes back as soon as the wreck is gone.",
         "Dein Panzer ist ein Wrack. \xe2\x80\x9eIns Spiel\xe2\x80\x9c kommt wieder, sobald das Wrack weg ist."},
    };
    const Translator english = gTranslator;
    for (const Case& c : cases)
        EXPECT_EQ(c.english, wreckWaitMessage(c.refused, c.millisecondsLeft));
    ASSERT_TRUE(gTranslator.loadTranslation(testsupport::sourceDir() + "/data/local/de.xml"));
    for (const Case& c : cases)
        EXPECT_EQ(c.german, wreckWaitMessage(c.refused, c.millisecondsLeft));
    gTranslator = english;

    // The longest words, wrapped in their box, fit it at every size the player may choose.
    forEachSheet("menu.ingame.layout", offeredVideoModes(), [](const std::string& language, int width,
                                                               CEGUI::Window& sheet) {
        CEGUI::Window* const box = findWidget(&sheet, "ingame.frame.wait");
        for (const bool refused : {false, true}) {
            for (const int64_t left : {int64_t{5000}, int64_t{0}}) {
                const std::string message = wreckWaitMessage(refused, left);
                SCOPED_TRACE(language + " " + std::to_string(width) + ": " + message);
                setPlainText(*box, message);
                CEGUI::RenderedStringWordWrapper<CEGUI::CentredRenderedString> wrapped(box->getRenderedString());
                wrapped.format(box, box->getPixelSize());
                EXPECT_LE(wrapped.getHorizontalExtent(box), box->getPixelSize().d_width);
                EXPECT_LE(wrapped.getVerticalExtent(box), box->getPixelSize().d_height)
                    << wrapped.getFormattedLineCount() << " lines";
            }
        }
    });
}
