#include "client/gui/MenuBasic.h"

#include "client/app/ApplicationClient.h"
#include "client/app/Console.h"
#include "client/app/InputDispatcher.h"
#include "client/app/TasksClient.h"
#include "client/app/VideoScreen.h"
#include "client/gui/GuiConfig.h"
#include "client/gui/MenuListItems.h"
#include "foundation/Log.h"
#include "foundation/Platform.h"
#include "foundation/Task.h"
#include "foundation/TaskManager.h"
#include "foundation/Translator.h"

#include <CEGUI/CEGUI.h>

#include <algorithm>
#include <cstdio>
#include <unordered_map>

namespace {

// SDL key codes and the GUI's scan codes of the same keys; other keys have no scan code.
const std::unordered_map<int, unsigned int>& scanCodeTable()
{
    static const std::unordered_map<int, unsigned int> table = [] {
        std::unordered_map<int, unsigned int> keys = {
            {8, 14},    {9, 15},    {13, 28},   {19, 197},  {27, 1},    {32, 57},   {44, 51},   {45, 12},
            {46, 52},   {47, 53},   {48, 11},   {58, 146},  {59, 39},   {61, 13},   {91, 26},   {92, 43},
            {93, 27},   {127, 211}, {266, 83},  {267, 181}, {268, 55},  {269, 74},  {270, 78},  {271, 156},
            {272, 141}, {273, 200}, {274, 208}, {275, 205}, {276, 203}, {277, 210}, {278, 199}, {279, 207},
            {280, 201}, {281, 209}, {292, 87},  {293, 88},  {294, 100}, {295, 101}, {296, 102}, {300, 69},
            {302, 70},  {303, 54},  {304, 42},  {305, 157}, {306, 29},  {307, 184}, {308, 56},  {311, 219},
            {312, 220}, {317, 183}, {319, 221}, {320, 222},
        };
        for (int digit = 1; digit <= 9; ++digit)
            keys[48 + digit] = static_cast<unsigned int>(1 + digit);
        const unsigned int letters[26] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                          49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};
        for (int letter = 0; letter < 26; ++letter)
            keys[97 + letter] = letters[letter];
        const unsigned int keypad[10] = {82, 79, 80, 81, 75, 76, 77, 71, 72, 73};
        for (int digit = 0; digit < 10; ++digit)
            keys[256 + digit] = keypad[digit];
        for (int function = 0; function < 10; ++function)
            keys[282 + function] = static_cast<unsigned int>(59 + function);
        return keys;
    }();
    return table;
}

CEGUI::GUIContext& guiContext()
{
    return CEGUI::System::getSingleton().getDefaultGUIContext();
}

// Where the pointer was at the mouse event being handled: SDL's own pointer may already be
// where later motions of the same slow frame took it.
void injectPointerPosition()
{
    int x = 0;
    int y = 0;
    InputDispatcher* const input = gApplication ? getAppClient()->getInputDispatcher() : nullptr;
    if (!input || !input->pointerPosition(x, y))
        SDL_GetMouseState(&x, &y);
    guiContext().injectMousePosition(static_cast<float>(x), static_cast<float>(y));
}

// The colour of the console's error message, as the GUI writes a colour property.
std::string messageColour()
{
    const auto channel = [](float value) { return static_cast<unsigned int>(std::clamp(value, 0.0f, 1.0f) * 255.0f + 0.5f); };
    char colour[9];
    std::snprintf(colour, sizeof(colour), "FF%02X%02X%02X", channel(GuiConfig::con_errmsg_r),
                  channel(GuiConfig::con_errmsg_g), channel(GuiConfig::con_errmsg_b));
    return colour;
}

// Raises or lowers the dispatcher's request for typed characters.
void requestCharacters(bool enable)
{
    if (gApplication && getAppClient()->getInputDispatcher())
        getAppClient()->getInputDispatcher()->requestUnicode(enable);
}

} // namespace

unsigned int guiScanCode(int sdlKey)
{
    const auto found = scanCodeTable().find(sdlKey);
    if (found != scanCodeTable().end())
        return found->second;
    gLog.setLevel(Log::kTrace) << "Unknown key: " << sdlKey << std::endl;
    return 0;
}

CEGUI::String toGuiString(const std::string& text)
{
    return CEGUI::String(reinterpret_cast<const CEGUI::utf8*>(text.c_str()));
}

std::string fromGuiString(const CEGUI::String& text)
{
    return std::string(text.c_str());
}

void setPlainText(CEGUI::Window& window, const std::string& text)
{
    window.setTextParsingEnabled(false);
    window.setText(toGuiString(text));
}

float messageTextWidth(const CEGUI::Window& box)
{
    // The area the look gives a framed static text's lines.
    const CEGUI::WidgetLookManager& looks = CEGUI::WidgetLookManager::getSingleton();
    const CEGUI::String area = "WithFrameTextRenderArea";
    if (looks.isWidgetLookAvailable(box.getLookNFeel())) {
        const CEGUI::WidgetLookFeel& look = looks.getWidgetLook(box.getLookNFeel());
        if (look.isNamedAreaDefined(area))
            return look.getNamedArea(area).getArea().getPixelRect(box).getWidth();
    }
    return box.getPixelSize().d_width;
}

namespace {

// The word cut into pieces no wider than the width, each piece but the last ended by a line
// break; a piece holds one character at least.
CEGUI::String cutWord(const CEGUI::String& word, const CEGUI::Font& font, float width)
{
    CEGUI::String cut;
    CEGUI::String piece;
    for (size_t at = 0; at < word.length(); ++at) {
        const CEGUI::String longer = piece + word[at];
        if (!piece.empty() && font.getTextExtent(longer) > width) {
            cut += piece + '\n';
            piece = word[at];
        } else {
            piece = longer;
        }
    }
    return cut + piece;
}

} // namespace

void setMessageText(CEGUI::Window& box, const std::string& text)
{
    const CEGUI::String whole = toGuiString(text);
    const CEGUI::Font* const font = box.getFont();
    const float width = messageTextWidth(box);
    CEGUI::String shown;
    size_t start = 0;
    while (start <= whole.length()) {
        size_t end = start;
        while (end < whole.length() && whole[end] != ' ' && whole[end] != '\n')
            ++end;
        const CEGUI::String word = whole.substr(start, end - start);
        shown += font && width > 0.0f && font->getTextExtent(word) > width ? cutWord(word, *font, width) : word;
        if (end < whole.length())
            shown += whole[end];
        start = end + 1;
    }
    box.setTextParsingEnabled(false);
    box.setText(shown);
    box.setProperty("TextColours", toGuiString(messageColour()));
}

void logGuiException(const CEGUI::Exception& exception)
{
    gLog.error() << "CEGUI exception: " << exception.getMessage().c_str() << std::endl;
}

void dieOnGuiException(const CEGUI::Exception& exception)
{
    logGuiException(exception);
    dieWithError("CEGUI ERROR");
}

CEGUI::Window* findWidget(CEGUI::Window* root, const std::string& name)
{
    CEGUI::Window* const widget = root ? root->getChildRecursive(toGuiString(name)) : nullptr;
    if (!widget)
        throw CEGUI::UnknownObjectException("The window " + toGuiString(name) + " is not in the layout.");
    return widget;
}

void translateWindowTree(CEGUI::Window* window)
{
    if (!window)
        return;
    window->setText(toGuiString(gTranslator.translate(fromGuiString(window->getText()))));
    for (size_t child = 0; child < window->getChildCount(); ++child)
        translateWindowTree(window->getChildAtIdx(child));
}

MenuListItem::MenuListItem(const std::string& text) : CEGUI::ListboxTextItem(toGuiString(text), 0, nullptr, false, true)
{
    setTextParsingEnabled(false);
    setSelectionBrushImage("TaharezLook/MultiListSelectionBrush");
}

CEGUI::Sizef MenuListItem::getPixelSize() const
{
    CEGUI::Sizef size = CEGUI::ListboxTextItem::getPixelSize();
    size.d_width += 2.0f * kPadding;
    return size;
}

void MenuListItem::draw(CEGUI::GeometryBuffer& buffer, const CEGUI::Rectf& targetRect, float alpha,
                        const CEGUI::Rectf* clipper) const
{
    // The selection spans the whole cell; the text stands inside the padding and is cut there.
    if (d_selected && d_selectBrush)
        d_selectBrush->render(buffer, targetRect, clipper, getModulateAlphaColourRect(d_selectCols, alpha));
    CEGUI::Rectf inner(targetRect);
    inner.d_min.d_x += kPadding;
    inner.d_max.d_x -= kPadding;
    if (inner.d_max.d_x <= inner.d_min.d_x)
        return;
    CEGUI::Rectf clip = clipper ? inner.getIntersection(*clipper) : inner;
    if (clip.getWidth() <= 0.0f || clip.getHeight() <= 0.0f)
        return;
    // The base draws the selection itself; it is drawn above already, over the whole cell.
    MenuListItem& self = const_cast<MenuListItem&>(*this);
    const bool selected = d_selected;
    self.d_selected = false;
    CEGUI::ListboxTextItem::draw(buffer, inner, alpha, &clip);
    self.d_selected = selected;
}

std::string MenuListItem::getPlainText() const
{
    return fromGuiString(getText());
}

MenuBasic::MenuBasic()
{
    mNice = kNice;
}

MenuBasic::~MenuBasic()
{
    mBackground.reset();
}

void MenuBasic::draw()
{
    if (!mActive)
        return;
    setupView();
    if (mBackground && gVideoScreen) {
        const int width = gVideoScreen->getWidth() == 0 ? -1 : gVideoScreen->getWidth();
        const int height = gVideoScreen->getHeight() == 0 ? -1 : gVideoScreen->getHeight();
        glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
        drawTextureRect(mBackground, 0, 0, width, height);
        glDisable(GL_TEXTURE_2D);
    }
    if (CEGUI::System* const system = CEGUI::System::getSingletonPtr()) {
        system->getDefaultGUIContext().markAsDirty();
        system->renderAllGUIContexts();
    }
}

void MenuBasic::run()
{
    TaskManager tasks;
    TaskRender render;
    tasks.addTask(this);
    tasks.addTask(&render);
    tasks.resetTasks();
    ApplicationClient* const application = getAppClient();
    render.addLayer(this);
    // The console and its error line go over every menu.
    render.addLayer(application->getConsole());
    // After the reset, so that the application's own tasks keep their state.
    tasks.addTask(application->getTaskManager());
    mRunning = true;
    activate();
    application->runFrame(*this, tasks);
    // The menu goes after its frame: the dispatcher must not keep it as a receiver.
    if (mActive)
        deactivate();
    tasks.removeTask(application->getTaskManager());
}

void MenuBasic::advance(double elapsed, int32_t now)
{
    if (CEGUI::System* const system = CEGUI::System::getSingletonPtr()) {
        const float seconds = static_cast<float>(elapsed * 0.001);
        system->injectTimePulse(seconds);
        system->getDefaultGUIContext().injectTimePulse(seconds);
        showMessageInBox();
    }
    Task::advance(elapsed, now);
}

std::string MenuBasic::messageBoxName(const CEGUI::Window& sheet)
{
    return fromGuiString(sheet.getName()) + ".error";
}

void MenuBasic::showMessageInBox()
{
    Console* const console = gApplication ? getAppClient()->getConsole() : nullptr;
    CEGUI::Window* const box = mSheet ? mSheet->getChildRecursive(toGuiString(messageBoxName(*mSheet))) : nullptr;
    if (!console || !box)
        return;
    const uint32_t now = static_cast<uint32_t>(platform::ticks());
    // Shown here only: the console's line would lie over the sheet's controls.
    std::string taken = console->takeErrorMessage(now);
    if (!taken.empty()) {
        mMessage = std::move(taken);
        mMessageTick = now;
    }
    const int64_t shownFor = std::max(0, GuiConfig::con_errmsg_max_time);
    const bool shown = !mMessage.empty()
        && tickSpan(static_cast<int32_t>(mMessageTick), static_cast<int32_t>(now)) <= shownFor;
    try {
        if (shown && (box != mFilledBox || mMessageTick != mFilledTick)) {
            setMessageText(*box, mMessage);
            mFilledBox = box;
            mFilledTick = mMessageTick;
        }
        box->setVisible(shown);
    } catch (const CEGUI::Exception& exception) {
        dieOnGuiException(exception);
    }
}

void MenuBasic::activate()
{
    if (mActive)
        gLog.debug() << "Menu allready activated" << std::endl;
    mActive = true;
    if (gApplication && getAppClient()->getInputDispatcher())
        getAppClient()->getInputDispatcher()->registerAcceptor(this);
    requestCharacters(true);
    if (CEGUI::System::getSingletonPtr())
        guiContext().setRootWindow(mSheet);
    // The GUI draws its own pointer.
    if (SDL_GetVideoSurface())
        SDL_ShowCursor(SDL_DISABLE);
}

void MenuBasic::deactivate()
{
    if (!mActive)
        gLog.debug() << "Menu allready not active" << std::endl;
    if (gApplication && getAppClient()->getInputDispatcher())
        getAppClient()->getInputDispatcher()->removeAcceptor(this);
    requestCharacters(false);
    mActive = false;
}

bool MenuBasic::keyDown(const SDL_keysym& key)
{
    if (!CEGUI::System::getSingletonPtr())
        return true;
    guiContext().injectKeyDown(static_cast<CEGUI::Key::Scan>(guiScanCode(key.sym)));
    // Control characters are keys, already injected above.
    if (key.unicode >= 32 && key.unicode != 127)
        guiContext().injectChar(key.unicode);
    return true;
}

bool MenuBasic::keyUp(const SDL_keysym& key)
{
    if (CEGUI::System::getSingletonPtr())
        guiContext().injectKeyUp(static_cast<CEGUI::Key::Scan>(guiScanCode(key.sym)));
    return true;
}

bool MenuBasic::mouseButton(int button, bool pressed)
{
    if (!CEGUI::System::getSingletonPtr())
        return true;
    CEGUI::GUIContext& context = guiContext();
    // The click is where the pointer was when it was made.
    injectPointerPosition();
    if (pressed) {
        // The GUI tells a double click by the time between the presses it is handed, but a
        // press waits for the next frame to be handed on: after a slow frame, two presses made
        // in quick succession reach it that frame apart. Its window for a double click grows
        // by the time between the last two polls of the input.
        if (gApplication && getAppClient()->getInputDispatcher()) {
            const float gap = static_cast<float>(getAppClient()->getInputDispatcher()->pollGapMs()) * 0.001f;
            context.setMouseButtonMultiClickTimeout(CEGUI::GUIContext::DefaultMouseButtonMultiClickTimeout + gap);
        }
        switch (button) {
        case 1: context.injectMouseButtonDown(CEGUI::LeftButton); break;
        case 2: context.injectMouseButtonDown(CEGUI::MiddleButton); break;
        case 3: context.injectMouseButtonDown(CEGUI::RightButton); break;
        case 4: context.injectMouseWheelChange(1.0f); break;
        case 5: context.injectMouseWheelChange(-1.0f); break;
        default: break;
        }
        return true;
    }
    switch (button) {
    case 1: context.injectMouseButtonUp(CEGUI::LeftButton); break;
    case 2: context.injectMouseButtonUp(CEGUI::MiddleButton); break;
    case 3: context.injectMouseButtonUp(CEGUI::RightButton); break;
    default: break;
    }
    return true;
}

bool MenuBasic::mouseMotion(int, int)
{
    if (CEGUI::System::getSingletonPtr())
        injectPointerPosition();
    return true;
}
