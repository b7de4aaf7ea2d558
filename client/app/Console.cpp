#include "client/app/Console.h"

#include "client/app/FrameProfile.h"
#include "client/app/ApplicationClient.h"
#include "client/app/InputDispatcher.h"
#include "client/app/VideoScreen.h"
#include "client/gui/GuiConfig.h"
#include "client/render/FontTTF.h"
#include "client/render/Texture.h"
#include "foundation/Commander.h"
#include "foundation/DataFiles.h"
#include "foundation/Platform.h"
#include "foundation/Task.h"
#include "foundation/Settings.h"
#include "foundation/Translator.h"

#include <GL/glew.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <new>
#include <thread>

namespace {

const char* const kTitle = "-- Console --";

// Bytes of the UTF-8 character that starts with the byte; a stray byte counts as one.
size_t utf8Length(unsigned char lead)
{
    if (lead >= 0xf0)
        return 4;
    if (lead >= 0xe0)
        return 3;
    if (lead >= 0xc0)
        return 2;
    return 1;
}

InputDispatcher* dispatcher()
{
    return gAppClient ? gAppClient->getInputDispatcher() : nullptr;
}

} // namespace

std::vector<std::string> breakTextByWidth(const std::string& text, int width,
                                          const std::function<int(const std::string&)>& measure)
{
    std::vector<std::string> lines;
    std::string buffer;
    for (size_t at = 0; at < text.size();) {
        const size_t length = std::min(utf8Length(static_cast<unsigned char>(text[at])), text.size() - at);
        buffer.append(text, at, length);
        at += length;
        if (measure(buffer) >= width) {
            lines.push_back(buffer);
            buffer.clear();
        }
    }
    if (!buffer.empty() || lines.empty())
        lines.push_back(buffer);
    return lines;
}

Console::Console()
{
    const int lines = gSettings.getInt("console_lines");
    mMaxLines = lines > 0 ? static_cast<size_t>(lines) : 1;
    mNice = kNice;
    mMirrorLog = gSettings.getBool("log_in_console");
}

Console::~Console()
{
    if (gLog.sink() == this)
        gLog.setSink(nullptr);
}

void Console::loadFonts()
{
    if (InputDispatcher* const input = dispatcher())
        input->registerAcceptor(this);
    mFont = FontManager::getInstance()->getFont(GuiConfig::con_font, GuiConfig::con_font_size);
    if (!mFont || !mFont->getPayload())
        dieWithError("Loading font failed!");
    mErrorFont = FontManager::getInstance()->getFont(GuiConfig::con_errmsg_font, GuiConfig::con_errmsg_font_size);
    {
        // Found where the font manager found the drawing font: through the data search path.
        std::unique_ptr<Font> measure(
            new (std::nothrow) FontTTF(locateFile(GuiConfig::con_font), GuiConfig::con_font_size));
        if (!measure)
            dieWithError("new failed");
        MutexLock lock(mMutex);
        mMeasureFont = std::move(measure);
    }
    setLogInConsole(gSettings.getBool("log_in_console"));
    // Read again: the console is made before the client's settings file is read and checked.
    const int lines = gSettings.getInt("console_lines");
    mMaxLines = lines > 0 ? static_cast<size_t>(lines) : 1;
    mTitleSlot = gTranslator.allocTextSlot(kTitle);
    mBoxHeight = static_cast<float>(fontHeight() * static_cast<int>(mMaxLines + 2) + GuiConfig::con_font_hy +
                                    2 * GuiConfig::con_box_dy);
    mSlideOffset = mBoxHeight;
}

void Console::shutdown()
{
    if (InputDispatcher* const input = dispatcher())
        input->removeAcceptor(this);
    // The log's lines stop coming before the fonts go.
    if (gLog.sink() == this)
        gLog.setSink(nullptr);
    std::unique_ptr<Font> measure;
    {
        MutexLock lock(mMutex);
        measure = std::move(mMeasureFont);
    }
    measure.reset();
    mFont = FontRef();
    mErrorFont = FontRef();
    if (mTitleSlot >= 0)
        gTranslator.freeTextSlot(mTitleSlot);
    mTitleSlot = -1;
}

int Console::fontHeight() const
{
    return mFont && mFont->getPayload() ? mFont->getPayload()->getHeight() : 0;
}

namespace {

std::string lowerCase(std::string word)
{
    for (char& character : word)
        character = static_cast<char>(std::tolower(static_cast<unsigned char>(character)));
    return word;
}

// Where the secret of a command line begins: the end of the word that a password follows (a
// password command, or the name of a setting that holds one); npos when no secret follows one.
// The words are compared whatever their case: "/SU hunter2" is a password typed all the same,
// whatever the server then makes of the command.
size_t secretStart(const std::string& line)
{
    const char* const blanks = " \t";
    std::string previous;
    size_t position = 0;
    while (position < line.size()) {
        const size_t start = line.find_first_not_of(blanks, position);
        if (start == std::string::npos)
            break;
        const size_t end = std::min(line.find_first_of(blanks, start), line.size());
        const std::string word = lowerCase(line.substr(start, end - start));
        position = end;
        const bool passwordCommand = word == "/wannabeadmin" || word == "/su";
        const bool passwordSetting = previous == "setvar" && word.find("password") != std::string::npos;
        if ((passwordCommand || passwordSetting) && line.find_first_not_of(blanks, position) != std::string::npos)
            return position;
        previous = word;
    }
    return std::string::npos;
}

// A star for each UTF-8 character of the text.
std::string starsFor(const std::string& text)
{
    std::string stars;
    for (const char byte : text) {
        if ((static_cast<unsigned char>(byte) & 0xc0) != 0x80)
            stars += '*';
    }
    return stars;
}

} // namespace

std::string maskSecrets(const std::string& line)
{
    const size_t secret = secretStart(line);
    return secret == std::string::npos ? line : line.substr(0, secret) + " *****";
}

void Console::printLine(const std::string& text, bool logged)
{
    // A mirrored log shows the line already; logging it would print it twice.
    if (logged && !mMirrorLog)
        gLog.info() << "Console: " << maskSecrets(text) << std::endl;
    addLines(text);
}

void Console::acceptLine(const std::string& line)
{
    if (mMirrorLog)
        addLines(line);
}

void Console::addLines(const std::string& text)
{
    MutexLock lock(mMutex);
    // A line printed by the drawing itself (a log line on the drawing thread) would be
    // drawn into the next frame and print again: a flood from one log line.
    if (mDrawing && mDrawingThread == std::this_thread::get_id())
        return;
    Font* const font = mMeasureFont.get();
    std::vector<std::string> lines;
    if (font && mWrap && gVideoScreen) {
        const int width = gVideoScreen->getWidth() - 2 * GuiConfig::con_font_x - font->getWidth("W");
        lines = breakTextByWidth(text, width, [font](const std::string& part) { return font->getWidth(part); });
    } else {
        lines.push_back(text);
    }
    for (const std::string& line : lines)
        mLines.push_front(line);
    while (mLines.size() > mMaxLines)
        mLines.pop_back();
}

void Console::clear()
{
    MutexLock lock(mMutex);
    mLines.clear();
}

void Console::setErrorMessage(const std::string& text)
{
    gLog.info() << "Console error message: " << text << std::endl;
    MutexLock lock(mMutex);
    mErrorMessage = text;
    mErrorTick = static_cast<uint32_t>(platform::ticks());
}

std::string Console::getErrorMessage()
{
    MutexLock lock(mMutex);
    return mErrorMessage;
}

std::string Console::takeErrorMessage(uint32_t now)
{
    MutexLock lock(mMutex);
    std::string taken;
    const int64_t age = tickSpan(static_cast<int32_t>(mErrorTick), static_cast<int32_t>(now));
    if (age <= std::max(0, GuiConfig::con_errmsg_max_time))
        taken.swap(mErrorMessage);
    return taken;
}

bool Console::isErrorMessageShown(uint32_t now)
{
    MutexLock lock(mMutex);
    // Ticks wrap at kTickWrap, not at 2^32.
    const int64_t age = tickSpan(static_cast<int32_t>(mErrorTick), static_cast<int32_t>(now));
    return !mErrorMessage.empty() && age <= std::max(0, GuiConfig::con_errmsg_max_time);
}

std::deque<std::string> Console::getLines()
{
    MutexLock lock(mMutex);
    return mLines;
}

void Console::setLogInConsole(bool mirror)
{
    mMirrorLog = mirror;
    gSettings.set("log_in_console", mirror ? "true" : "false");
    if (mirror)
        gLog.setSink(this);
    else if (gLog.sink() == this)
        gLog.setSink(nullptr);
}

void Console::toggle()
{
    mShown = !mShown;
    if (!mShown) {
        // What the console held is forgotten when it closes: those keys' releases belong to
        // whoever takes their next press.
        std::fill(std::begin(mKeysTaken), std::end(mKeysTaken), false);
    }
    if (InputDispatcher* const input = dispatcher()) {
        input->requestUnicode(mShown);
        if (!mShown)
            input->forgetPresses(this);
    }
    gLog.setLevel(Log::kTrace) << " Console is " << mShown << std::endl;
}

void Console::submitLine(const std::string& text)
{
    const std::string shown = maskSecrets(text);
    gLog.setLevel(Log::kTrace) << "Console command: " << shown << std::endl;
    // The echo stays on the console for anyone who looks over the player's shoulder, and
    // the lines are all the console remembers of what was typed: no password among them.
    printLine(shown);
    if (gApplication && gApplication->getCommander())
        gApplication->getCommander()->enqueue(text, -1);
}

bool Console::keyDown(const SDL_keysym& key)
{
    if (!mShown)
        return false;
    if (key.sym >= 0 && key.sym < SDLK_LAST)
        mKeysTaken[key.sym] = true;
    gLog.setLevel(Log::kTrace) << "Processing new key " << key.sym << " :-)\n";
    switch (key.sym) {
    case SDLK_RETURN:
    case SDLK_KP_ENTER: {
        const std::string line = mInput.getText();
        submitLine(line);
        mInput.clear();
        break;
    }
    case SDLK_TAB:
    case SDLK_UP:
    case SDLK_DOWN:
        break;
    default:
        mInput.handleKey(key);
        break;
    }
    return true;
}

bool Console::keyUp(const SDL_keysym& key)
{
    // A key pressed to type goes up here too, so it never reaches a game binding; a key held
    // in the game before the console opened is let go in the game.
    if (key.sym < 0 || key.sym >= SDLK_LAST || !mKeysTaken[key.sym])
        return false;
    mKeysTaken[key.sym] = false;
    return true;
}

bool Console::slide()
{
    if (!mShown && mSlideOffset >= mBoxHeight)
        return false;
    if (mShown)
        mSlideOffset = std::max(0.0f, mSlideOffset - kSlideStep);
    else
        mSlideOffset += kSlideStep;
    return true;
}

void Console::draw()
{
    const frameprofile::Scope measured(frameprofile::kGui);
    if (!gVideoScreen)
        return;
    gVideoScreen->set2DMode();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    const int width = gVideoScreen->getWidth();
    const int height = gVideoScreen->getHeight();
    drawFrameRate(width, height);
    drawErrorMessage(width, height);
    if (!slide())
        return;

    glPushMatrix();
    glTranslatef(0.0f, mSlideOffset, 0.0f);
    drawBox(width, height);
    Font* const font = mFont ? mFont->getPayload() : nullptr;
    if (font) {
        const int lineHeight = font->getHeight();
        const int rowTop = height - GuiConfig::con_font_hy;
        glColor3f(1.0f, 1.0f, 1.0f);
        font->print(mTitleSlot >= 0 ? gTranslator.getTextSlot(mTitleSlot) : kTitle, GuiConfig::con_font_x,
                    rowTop - lineHeight, Font::kLeft);
        // The lines are drawn from a copy: the font may write to the log, whose lock a
        // thread printing into the console holds while it waits for ours.
        std::deque<std::string> lines;
        {
            MutexLock lock(mMutex);
            mDrawing = true;
            mDrawingThread = std::this_thread::get_id();
            lines = mLines;
        }
        int row = static_cast<int>(mMaxLines) + 1;
        for (const std::string& line : lines) {
            font->print(line, GuiConfig::con_font_x, rowTop - row * lineHeight, Font::kLeft);
            --row;
        }
        {
            MutexLock lock(mMutex);
            mDrawing = false;
        }
        font->print(getDrawnInputLine(), GuiConfig::con_font_x,
                    rowTop - static_cast<int>(mMaxLines + 2) * lineHeight, Font::kLeft);
    }
    glPopMatrix();
}

std::string Console::getDrawnInputLine() const
{
    const std::string& text = mInput.getText();
    const size_t secret = secretStart(text);
    if (secret == std::string::npos)
        return mInput.getDisplayText();
    // As typed up to the password, then a star for each of its characters: the player sees
    // each key land and where the cursor stands, and nobody beside him reads it.
    const size_t password = text.find_first_not_of(" \t", secret);
    const size_t cursor = std::min(utf16ToUtf8(mInput.getLeft()).size(), text.size());
    if (cursor <= password)
        return text.substr(0, cursor) + "_" + text.substr(cursor, password - cursor) + starsFor(text.substr(password));
    return text.substr(0, password) + starsFor(text.substr(password, cursor - password)) + "_" +
           starsFor(text.substr(cursor));
}

void Console::drawFrameRate(int width, int height)
{
    Font* const font = mFont ? mFont->getPayload() : nullptr;
    if (!font || !gSettings.getBool("show_fps"))
        return;
    const int rate = static_cast<int>(gVideoScreen->getFpsCounter().getRate());
    font->printShadow(std::to_string(rate), width - GuiConfig::fps_wx, height - GuiConfig::fps_hy, GuiConfig::fps_r,
                      GuiConfig::fps_g, GuiConfig::fps_b, Font::kCentredBoth);
}

void Console::drawErrorMessage(int width, int height)
{
    Font* const font = mErrorFont ? mErrorFont->getPayload() : nullptr;
    if (!font || !isErrorMessageShown(static_cast<uint32_t>(platform::ticks())))
        return;
    font->printShadow(getErrorMessage(), width / 2, height / 2, GuiConfig::con_errmsg_r, GuiConfig::con_errmsg_g,
                      GuiConfig::con_errmsg_b, Font::kCentredBoth);
}

void Console::drawBox(int width, int height)
{
    const int boxHeight = fontHeight() * static_cast<int>(mMaxLines + 2);
    drawBox2D(GuiConfig::con_box_x, height - boxHeight - GuiConfig::con_font_hy - GuiConfig::con_box_dy,
              width - 2 * GuiConfig::con_box_x, boxHeight + 2 * GuiConfig::con_box_dy, GuiConfig::con_box_r,
              GuiConfig::con_box_g, GuiConfig::con_box_b, GuiConfig::con_box_a);
}
