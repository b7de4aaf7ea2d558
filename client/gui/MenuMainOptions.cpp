/*
 * Fills the options sheet from the settings and bindings in force, lets the player change it, and
 * hands the result over only on OK. showOptions copies a fresh OptionChoices into the widgets and
 * keeps its key rows in mShownKeys; applyOptions gathers both again for applyOptionChoices. A
 * double-click in the key list goes through captureKey to OneKeyAcceptor, which takes the next key
 * or mouse press from the dispatcher and passes it to setKeyName. That changes mShownKeys and the
 * clash list alone, so cancelling has no bindings to restore. setUpOptionsSheet must have loaded
 * the sheet before the other handlers run.
 */
#include "client/gui/MenuMain.h"

#include "client/app/ApplicationClient.h"
#include "client/app/InputDispatcher.h"
#include "client/app/KeyBindings.h"
#include "client/gui/MenuListItems.h"
#include "client/gui/OptionChoices.h"
#include "client/sound/SoundControl.h"
#include "client/sound/TaskSound.h"
#include "foundation/Log.h"
#include "foundation/Translator.h"

#include <CEGUI/CEGUI.h>

// The options sheet and the key catcher: the sheet shows a record of the choices in force
// (OptionChoices) and OK reads its widgets back into such a record.

namespace {

// Used as column IDs when the list is filled, but showKeys uses kKeyColumn as a position in a grid
// reference, so the values must match the order in which setUpKeyList adds the columns.
enum KeyColumn { kActionColumn, kKeyColumn };

// showPane hides the frames by walking this list, so a pane left out of it would stay on screen
// next to the chosen one.
const char* const kPaneFrames[] = {"options.frame.audio", "options.frame.video", "options.frame.keybind",
                                   "options.frame.other"};

CEGUI::ToggleButton& checkbox(CEGUI::Window* sheet, const char* name)
{
    return *findWidgetAs<CEGUI::ToggleButton>(sheet, name);
}

CEGUI::Slider& slider(CEGUI::Window* sheet, const char* name)
{
    return *findWidgetAs<CEGUI::Slider>(sheet, name);
}

CEGUI::Combobox& combobox(CEGUI::Window* sheet, const char* name)
{
    return *findWidgetAs<CEGUI::Combobox>(sheet, name);
}

CEGUI::MultiColumnList& keyList(CEGUI::Window* sheet)
{
    return *findWidgetAs<CEGUI::MultiColumnList>(sheet, "options.keybind.list");
}

// Empties the box, sets its edit text and offers the items. Names come from files: shown as
// they are, without markup.
void fillCombobox(CEGUI::Combobox& box, const std::string& text, const std::vector<std::string>& items)
{
    // The boxes are filled again each time the sheet opens; without the reset the items would pile
    // up.
    box.resetList();
    box.setTextParsingEnabled(false);
    box.setText(toGuiString(text));
    for (const std::string& item : items)
        box.addItem(new MenuListItem(item));
}

// Takes the text in the box, not the selected item, so a saved value that is not among the offered
// items is still read back on OK.
std::string editText(CEGUI::Window* sheet, const char* name)
{
    return fromGuiString(findWidget(sheet, name)->getText());
}

void showPane(CEGUI::Window* sheet, const char* shown)
{
    // Compared as strings, since comparing the two char pointers would compare addresses. A name
    // outside the list hides every pane.
    for (const char* pane : kPaneFrames)
        findWidget(sheet, pane)->setVisible(std::string(pane) == shown);
}

// The key cells of the list's rows as the keys say, in row order.
void showKeys(CEGUI::MultiColumnList& list, const std::vector<KeyChoice>& keys)
{
    // Row n of the list and keys[n] belong together because fillKeyList and readKeyChoices both
    // follow keyBindingRows(). The double bound covers a list and a record of different length.
    for (unsigned int row = 0; row < list.getRowCount() && row < keys.size(); ++row) {
        auto* const cell =
            dynamic_cast<ListItemAndString*>(list.getItemAtGridReference(CEGUI::MCLGridRef(row, kKeyColumn)));
        const std::string text = keyCellText(keys[row].keyNames);
        if (cell && fromGuiString(cell->getText()) != text)
            cell->setText(toGuiString(text));
    }
    // CEGUI does not notice a text changed on the item itself; the list has to be told to lay out
    // and draw again.
    list.handleUpdatedItemData();
}

// What the sheet's changes take from the bindings in force, in the hint's place; with nothing to
// tell, the hint.
void showKeyTaken(CEGUI::Window* sheet, const std::string& message)
{
    CEGUI::Window* const taken = findWidget(sheet, "options.keybind.taken");
    setPlainText(*taken, message);
    taken->setVisible(!message.empty());
    findWidget(sheet, "options.keybind.hint")->setVisible(message.empty());
}

} // namespace

void setUpKeyList(CEGUI::MultiColumnList& list)
{
    list.setSelectionMode(CEGUI::MultiColumnList::RowSingle);
    // Row order is the order OK binds in; the player does not re-sort it.
    list.setUserSortControlEnabled(false);
    // The key column holds a key and a mouse button side by side ("space, mouse_1").
    list.addColumn(toGuiString(gTranslator.translate(std::string("Action"))), kActionColumn, CEGUI::UDim(0.5f, 0.0f));
    list.addColumn(toGuiString(gTranslator.translate(std::string("Key"))), kKeyColumn, CEGUI::UDim(0.43f, 0.0f));
}

// The rows come from keyBindingRows(), not from keys: a command that keys lacks still gets its
// row, with "----" as its key. A row with the names "space" and "mouse_1" shows "space, mouse_1".
// Both cells carry the command, so captureKey can read it from whichever cell of the selected row
// it is given.
void fillKeyList(CEGUI::MultiColumnList& list, const std::vector<KeyChoice>& keys)
{
    list.resetList();
    for (const KeyBindingRow& row : keyBindingRows()) {
        std::vector<std::string> names;
        for (const KeyChoice& key : keys) {
            if (key.command == row.command)
                names = key.keyNames;
        }
        const unsigned int at = list.addRow();
        list.setItem(new ListItemAndString(gTranslator.translate(std::string(row.label)), row.command), kActionColumn,
                     at);
        list.setItem(new ListItemAndString(keyCellText(names), row.command), kKeyColumn, at);
    }
}

OneKeyAcceptor::OneKeyAcceptor(MenuMain& menu) : InputAcceptor(kNice), mMenu(menu)
{
}

// Puts this object in the dispatcher's path until finish takes it out again. It must not be called
// during a catch, or it would register twice; captureKey checks isCatching for that.
void OneKeyAcceptor::start(const std::string& command)
{
    mCommand = command;
    mCatching = true;
    InputDispatcher* const dispatcher = getAppClient()->getInputDispatcher();
    dispatcher->registerAcceptor(this);
    dispatcher->requestUnicode(true);
    try {
        findWidget(mMenu.getOptionsSheet(), "options.message")->show();
    } catch (const CEGUI::Exception& exception) {
        dieOnGuiException(exception);
    }
}

bool OneKeyAcceptor::keyDown(const SDL_keysym& key)
{
    // Escape ends the catch and leaves the row as it was, so Escape itself cannot be given to a
    // command here.
    if (key.sym != SDLK_ESCAPE)
        mMenu.setKeyName(getAppClient()->getKeyBindings()->getKeyName(key.sym), mCommand);
    finish();
    return true;
}

bool OneKeyAcceptor::mouseButton(int button, bool pressed)
{
    // The release of the double-click that started the catch arrives here too.
    if (!pressed)
        return true;
    mMenu.setKeyName(getAppClient()->getKeyBindings()->getMouseButtonName(button), mCommand);
    finish();
    return true;
}

// Undoes each step of start. It runs from within keyDown or mouseButton, so the acceptor leaves
// the dispatcher while its own event is still being handled.
void OneKeyAcceptor::finish()
{
    mCatching = false;
    InputDispatcher* const dispatcher = getAppClient()->getInputDispatcher();
    dispatcher->removeAcceptor(this);
    dispatcher->requestUnicode(false);
    try {
        findWidget(mMenu.getOptionsSheet(), "options.message")->hide();
    } catch (const CEGUI::Exception& exception) {
        dieOnGuiException(exception);
    }
}

void MenuMain::setUpOptionsSheet()
{
    using CEGUI::Event;
    using CEGUI::PushButton;
    mOptionsSheet = loadSheet("menu.options.layout");
    // The subscription holds a bare pointer to this menu, which therefore has to live as long as
    // the sheet can raise clicks.
    const auto onClick = [this](const char* name, bool (MenuMain::*handler)(const CEGUI::EventArgs&)) {
        findWidget(mOptionsSheet, name)->subscribeEvent(PushButton::EventClicked, Event::Subscriber(handler, this));
    };
    onClick("options.ok", &MenuMain::applyOptions);
    onClick("options.cancel", &MenuMain::cancelOptions);
    onClick("options.pane.audio", &MenuMain::showAudioPane);
    onClick("options.pane.video", &MenuMain::showVideoPane);
    onClick("options.pane.keybind", &MenuMain::showKeyBindingPane);
    onClick("options.pane.other", &MenuMain::showOtherPane);
    // A double-click on a frame's title bar would otherwise roll the pane up to its title.
    for (const char* pane : kPaneFrames)
        findWidgetAs<CEGUI::FrameWindow>(mOptionsSheet, pane)->setRollupEnabled(false);

    CEGUI::MultiColumnList& keys = keyList(mOptionsSheet);
    // The first click of the pair selects the row, and captureKey then works on that selection.
    keys.subscribeEvent(CEGUI::Window::EventMouseDoubleClick, Event::Subscriber(&MenuMain::captureKey, this));
    setUpKeyList(keys);
}

bool MenuMain::showOptions(const CEGUI::EventArgs&)
{
    showSheet(mOptionsSheet);
    ApplicationClient* const application = getAppClient();
    SoundControl& sound = *application->getSoundControl();
    gLog.debug() << sound.isSamplesEnabled() << " " << sound.isMusicEnabled() << std::endl;
    std::vector<std::string> devices;
    const bool haveDevices = listOpenALDevices(devices);
    // A null device list, passed when OpenAL's devices could not be listed, clears hasDeviceList:
    // the device box is hidden and OK leaves the saved device alone.
    const OptionChoices choices =
        readOptionChoices(sound, *application->getKeyBindings(), haveDevices ? &devices : nullptr);
    try {
        CEGUI::Window* const sheet = mOptionsSheet;
        checkbox(sheet, "options.audio.music").setSelected(choices.music);
        checkbox(sheet, "options.audio.samples").setSelected(choices.samples);
        checkbox(sheet, "options.audio.3Dsamples").setSelected(choices.sound3d);
        CEGUI::Slider& samples = slider(sheet, "options.audio.samplesvolume");
        // The maximum goes first because the slider clips its value to the range it has at that
        // moment: with a maximum still at 1, a volume of 80 would become 1.
        samples.setMaxValue(choices.samplesMaxVolume);
        samples.setCurrentValue(choices.samplesVolume);
        CEGUI::Slider& music = slider(sheet, "options.audio.musicvolume");
        music.setMaxValue(choices.musicMaxVolume);
        music.setCurrentValue(choices.musicVolume);
        CEGUI::Slider& gain = slider(sheet, "options.audio.globalgain");
        gain.setMaxValue(1.0f);
        // The saved gain arrives unclamped and the slider clips it to 0..1, so a setting of 1.5
        // shows as 1.
        gain.setCurrentValue(choices.globalGain);
        CEGUI::Combobox& device = combobox(sheet, "options.audio.openALdevice");
        CEGUI::Window* const deviceLabel = findWidget(sheet, "options.audio.openALdevice.label");
        device.setVisible(choices.hasDeviceList);
        deviceLabel->setVisible(choices.hasDeviceList);
        if (choices.hasDeviceList)
            fillCombobox(device, choices.device, choices.devices);
        fillCombobox(combobox(sheet, "options.audio.theme"), choices.theme, choices.themes);

        fillCombobox(combobox(sheet, "options.graphics.videomodes"), choices.resolution, offeredVideoModes());
        checkbox(sheet, "options.graphics.fullscreen").setSelected(choices.fullscreen);
        checkbox(sheet, "options.graphics.showfps").setSelected(choices.showFps);
        // The window is made once per run: new video settings wait for the next start.
        findWidget(sheet, "options.video.restartwarning")->show();
        findWidget(sheet, "options.message")->hide();

        // This is the working copy that setKeyName edits. The clashes describe changes made to it,
        // so they start empty with every fresh copy.
        mShownKeys = choices.keys;
        mKeyClashes.clear();
        fillKeyList(keyList(sheet), mShownKeys);
        showKeyTaken(sheet, std::string());

        checkbox(sheet, "options.other.invertmouse").setSelected(choices.invertMouse);
        checkbox(sheet, "options.other.autoshowingame").setSelected(choices.autoShowInGame);
        fillCombobox(combobox(sheet, "options.other.language"), choices.language, choices.languages);
    } catch (const CEGUI::Exception& exception) {
        dieOnGuiException(exception);
    }
    return true;
}

bool MenuMain::showAudioPane(const CEGUI::EventArgs&)
{
    showPane(mOptionsSheet, "options.frame.audio");
    return true;
}

bool MenuMain::showVideoPane(const CEGUI::EventArgs&)
{
    showPane(mOptionsSheet, "options.frame.video");
    return true;
}

bool MenuMain::showKeyBindingPane(const CEGUI::EventArgs&)
{
    showPane(mOptionsSheet, "options.frame.keybind");
    return true;
}

bool MenuMain::showOtherPane(const CEGUI::EventArgs&)
{
    showPane(mOptionsSheet, "options.frame.other");
    return true;
}

bool MenuMain::applyOptions(const CEGUI::EventArgs&)
{
    OptionChoices choices;
    try {
        CEGUI::Window* const sheet = mOptionsSheet;
        choices.music = checkbox(sheet, "options.audio.music").isSelected();
        choices.samples = checkbox(sheet, "options.audio.samples").isSelected();
        // Slider values are fractional; applyOptionChoices cuts the two volumes to whole numbers,
        // 79.9 to 79, while the gain keeps its fraction.
        choices.musicVolume = slider(sheet, "options.audio.musicvolume").getCurrentValue();
        choices.samplesVolume = slider(sheet, "options.audio.samplesvolume").getCurrentValue();
        choices.globalGain = slider(sheet, "options.audio.globalgain").getCurrentValue();
        choices.sound3d = checkbox(sheet, "options.audio.3Dsamples").isSelected();
        choices.theme = editText(sheet, "options.audio.theme");
        // The visible flag set by showOptions brings back whether there was a device list.
        // isVisible asks for the box's own flag, so the answer holds while another pane is in
        // front.
        choices.hasDeviceList = findWidget(sheet, "options.audio.openALdevice")->isVisible();
        choices.device = editText(sheet, "options.audio.openALdevice");
        choices.fullscreen = checkbox(sheet, "options.graphics.fullscreen").isSelected();
        choices.resolution = editText(sheet, "options.graphics.videomodes");
        choices.showFps = checkbox(sheet, "options.graphics.showfps").isSelected();
        // The key cells hold only joined text, so the record behind them is used, not the list.
        choices.keys = mShownKeys;
        choices.language = editText(sheet, "options.other.language");
        choices.invertMouse = checkbox(sheet, "options.other.invertmouse").isSelected();
        choices.autoShowInGame = checkbox(sheet, "options.other.autoshowingame").isSelected();
    } catch (const CEGUI::Exception& exception) {
        dieOnGuiException(exception);
    }
    ApplicationClient* const application = getAppClient();
    // Runs after all widgets are read, so a GUI failure halfway through cannot leave half of the
    // choices applied.
    applyOptionChoices(choices, *application->getSoundControl(), *application->getKeyBindings());
    mKeyClashes.clear();
    showSheet(mMainSheet);
    return true;
}

bool MenuMain::cancelOptions(const CEGUI::EventArgs& args)
{
    mKeyClashes.clear();
    return showMain(args);
}

bool MenuMain::captureKey(const CEGUI::EventArgs&)
{
    const ListItemAndString* selected = nullptr;
    try {
        selected = dynamic_cast<const ListItemAndString*>(keyList(mOptionsSheet).getFirstSelectedItem());
    } catch (const CEGUI::Exception& exception) {
        dieOnGuiException(exception);
    }
    // Without a selected row the cast yields null and no catch starts.
    if (selected && !mKeyCatcher->isCatching())
        mKeyCatcher->start(selected->getString());
    return true;
}

void MenuMain::setKeyName(const std::string& keyName, const std::string& command)
{
    try {
        CEGUI::MultiColumnList& list = keyList(mOptionsSheet);
        // A key does one thing: what held it loses it, and the player reads what before OK puts
        // it in force, for this change and every earlier one of the sheet. The row keeps its
        // keys of the other kind: a new key leaves its mouse buttons.
        KeyBindings& inForce = *getAppClient()->getKeyBindings();
        // giveKey edits mShownKeys in place and must come before updateKeyClashes, which compares
        // the edited rows with the bindings in force. Say space fires: giving it to Forward
        // empties Fire's cell of it and reports Fire as the loser. Giving it back to Fire makes
        // the rows match the bindings again, so both clashes drop out and the hint returns.
        const std::vector<KeyTaken> taken = giveKey(mShownKeys, command, keyName, inForce);
        updateKeyClashes(mKeyClashes, taken, mShownKeys, inForce);
        showKeys(list, mShownKeys);
        showKeyTaken(mOptionsSheet, keyTakenMessage(mKeyClashes));
        list.clearAllSelections();
    } catch (const CEGUI::Exception& exception) {
        // Logged only, so control returns to OneKeyAcceptor, which still has to call finish to
        // leave the dispatcher.
        logGuiException(exception);
    }
}
