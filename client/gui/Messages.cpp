/*
 * Keeps a short list of timed text lines, draws them fading over the view, and runs the chat line
 * typed below them. addMessage puts new lines at the front with their tick, and draw first calls
 * age to drop the expired ones and get an opacity for each of the rest. activateChat opens the
 * input line; from then on keyDown feeds the editor until Enter queues the text as a command and
 * closes it.
 */
#include "client/gui/Messages.h"

#include "client/app/ApplicationClient.h"
#include "client/app/InputDispatcher.h"
#include "client/app/VideoScreen.h"
#include "client/gui/GuiConfig.h"
#include "client/gui/HudMath.h"
#include "foundation/Commander.h"
#include "foundation/Log.h"
#include "foundation/Platform.h"
#include "foundation/Task.h"

#include <GL/gl.h>

namespace {

// The dispatcher of the client application, when there is one.
InputDispatcher* dispatcher()
{
    return gAppClient ? gAppClient->getInputDispatcher() : nullptr;
}

} // namespace

Messages::Messages()
{
    mNice = kNice;
}

int Messages::ticksNow()
{
    return platform::ticks();
}

void Messages::start()
{
    if (dispatcher())
        dispatcher()->registerAcceptor(this);
    // Without a video surface no font is loaded, and draw then only ages the lines.
    if (SDL_GetVideoSurface()) {
        mFont = FontManager::getInstance()->getFont(GuiConfig::messages_font, GuiConfig::messages_font_size);
        if (!mFont || !mFont->getPayload())
            dieWithError("Loading font failed!");
    }
}

void Messages::stop()
{
    if (dispatcher())
        dispatcher()->removeAcceptor(this);
    mFont = FontRef();
}

void Messages::addMessage(const std::string& text)
{
    mLines.push_front(Line{text, ticksNow()});
    // The oldest lines go first, from the back. The check for an empty list ends the loop even if
    // the configured limit is negative.
    while (!mLines.empty() && static_cast<int>(mLines.size()) > GuiConfig::messages_lines)
        mLines.pop_back();
}

std::list<float> Messages::age(int now)
{
    std::list<float> opacities;
    for (auto line = mLines.begin(); line != mLines.end();) {
        const int age = static_cast<int>(tickSpan(line->tick, now));
        if (hud::messageExpired(age, GuiConfig::messages_max_time)) {
            line = mLines.erase(line);
            continue;
        }
        opacities.push_back(hud::messageOpacity(age, GuiConfig::messages_fade_time, GuiConfig::messages_max_time));
        ++line;
    }
    return opacities;
}

void Messages::draw()
{
    // Comes before the early return, so lines expire even when nothing can be drawn.
    const std::list<float> opacities = age(ticksNow());
    if (!mFont || !mFont->getPayload() || !gVideoScreen)
        return;
    gVideoScreen->set2DMode();
    Font& font = *mFont->getPayload();
    const int height = gVideoScreen->getHeight();
    const int lineHeight = font.getHeight();
    // y grows upwards. With 5 lines of height 16, a top margin of 10 and a view 600 high, the
    // newest line is at 600 - 80 - 10 = 510, the next at 526 and the chat line at 478.
    int row = GuiConfig::messages_lines;
    auto opacity = opacities.begin();
    for (const Line& line : mLines) {
        // age gave exactly one opacity per remaining line in the same order, so both lists are
        // walked together; mLines must not change in between.
        const float a = *opacity++;
        const int y = height - lineHeight * row - GuiConfig::messages_top;
        glColor4f(0.0f, 0.0f, 0.0f, a);
        font.print2D(line.text, GuiConfig::messages_left + 1, y - 1);
        glColor4f(GuiConfig::messages_r, GuiConfig::messages_g, GuiConfig::messages_b, a);
        font.print2D(line.text, GuiConfig::messages_left, y);
        --row;
    }
    if (mChatActive)
        font.printShadow(mEditor.getDisplayText(), GuiConfig::messages_left,
                         height - lineHeight * (GuiConfig::messages_lines + 2) - GuiConfig::messages_top,
                         GuiConfig::messages_edit_r, GuiConfig::messages_edit_g, GuiConfig::messages_edit_b,
                         Font::kLeft);
    // The GL colour is lasting state; without this the last line's tint and fade would carry over
    // to what is drawn next.
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
}

void Messages::activateChat()
{
    // Keeps the Unicode request single, to match the one release in keyDown.
    if (mChatActive)
        return;
    mChatActive = true;
    if (dispatcher())
        dispatcher()->requestUnicode(true);
}

bool Messages::keyDown(const SDL_keysym& key)
{
    if (!mChatActive)
        return false;
    if (key.sym != SDLK_RETURN && key.sym != SDLK_KP_ENTER) {
        mEditor.handleKey(key);
        return true;
    }
    Commander* const commander = mCommander ? mCommander : gApplication ? gApplication->getCommander() : nullptr;
    // Typing "hello" queues "/chat hello"; Enter on an empty line just closes the chat.
    if (!mEditor.getText().empty() && commander)
        commander->enqueue("/chat " + mEditor.getText(), -1);
    mEditor.clear();
    mChatActive = false;
    if (dispatcher())
        dispatcher()->requestUnicode(false);
    return true;
}
