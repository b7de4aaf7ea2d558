#pragma once

#include "client/app/InputAcceptor.h"
#include "client/app/ServerDiscovery.h"
#include "client/gui/MenuBasic.h"
#include "client/gui/OptionChoices.h"
#include "foundation/Mutex.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace CEGUI {
class EventArgs;
class MultiColumnList;
} // namespace CEGUI

class MenuMain;

// Catches the next key or mouse button for the key-binding list of the options sheet.
// Asked before every other receiver while it catches.
class OneKeyAcceptor : public InputAcceptor {
public:
    static constexpr int kNice = 3;

    explicit OneKeyAcceptor(MenuMain& menu);
    // Catches a key for the command.
    void start(const std::string& command);
    bool keyDown(const SDL_keysym& key) override;
    bool mouseButton(int button, bool pressed) override;
    bool wantsKey(const SDL_keysym&) override { return true; }
    bool isCatching() const { return mCatching; }

private:
    void finish();

    MenuMain& mMenu;
    std::string mCommand;
    bool mCatching = false;
};

// The client's main menu: the frame the program lives in and every game runs on top of.
// Six sheets: main, credits, the multiplayer game list, options, single player and the
// hosted multiplayer game. MenuMain.cpp holds the menu itself with the main, credits and
// multiplayer sheets; MenuMainOptions.cpp the options sheet and the key catcher;
// MenuMainGames.cpp the single-player and create-game sheets.
class MenuMain : public MenuBasic {
public:
    MenuMain();
    ~MenuMain() override;

    void advance(double elapsed, int32_t now) override;
    // A new search of the local network is due.
    void tick() override;

    // Main, credits and multiplayer sheets.
    bool quit(const CEGUI::EventArgs& args);
    bool showMain(const CEGUI::EventArgs& args);
    bool showCredits(const CEGUI::EventArgs& args);
    bool showMultiplayer(const CEGUI::EventArgs& args);
    bool connect(const CEGUI::EventArgs& args);
    bool joinSelectedGame(const CEGUI::EventArgs& args);
    // Whether a row of the server list is selected.
    bool hasSelectedGame();

    // Options sheet.
    bool showOptions(const CEGUI::EventArgs& args);
    bool showAudioPane(const CEGUI::EventArgs& args);
    bool showVideoPane(const CEGUI::EventArgs& args);
    bool showKeyBindingPane(const CEGUI::EventArgs& args);
    bool showOtherPane(const CEGUI::EventArgs& args);
    bool applyOptions(const CEGUI::EventArgs& args);
    // Back to the main sheet; nothing is written.
    bool cancelOptions(const CEGUI::EventArgs& args);
    bool captureKey(const CEGUI::EventArgs& args);
    // Gives the caught key or mouse button to the command's row (see giveKey) and says what
    // lost it, with all the sheet's earlier changes took; GUI errors are only logged.
    void setKeyName(const std::string& keyName, const std::string& command);

    // Single-player and create-game sheets.
    bool showSinglePlayer(const CEGUI::EventArgs& args);
    bool showCreateGame(const CEGUI::EventArgs& args);
    bool startSinglePlayer(const CEGUI::EventArgs& args);
    bool createMultiplayerGame(const CEGUI::EventArgs& args);

    // The search thread's hand-over: the servers found, and the search is done.
    void setFoundServers(const std::vector<ServerListEntry>& servers);
    std::vector<ServerListEntry> getFoundServers();

    CEGUI::Window* getCurrentSheet() const { return mSheet; }
    CEGUI::Window* getMainSheet() const { return mMainSheet; }
    CEGUI::Window* getCreditsSheet() const { return mCreditsSheet; }
    CEGUI::Window* getMultiSheet() const { return mMultiSheet; }
    CEGUI::Window* getOptionsSheet() const { return mOptionsSheet; }
    CEGUI::Window* getSingleSheet() const { return mSingleSheet; }
    CEGUI::Window* getCreateSheet() const { return mCreateSheet; }
    OneKeyAcceptor* getKeyCatcher() const { return mKeyCatcher.get(); }

protected:
    // Loads a layout and translates its texts; ends the program on a GUI error.
    static CEGUI::Window* loadSheet(const std::string& layout);
    // Sets the sheet as the GUI sheet and makes it the current one.
    void showSheet(CEGUI::Window* sheet);

private:
    void setUpMainSheets();
    // Each loads its sheets, binds their events and sets up their lists.
    void setUpOptionsSheet();
    void setUpGameSheets();
    // Per frame while the create-game sheet is shown.
    void updateCreateGameSheet();
    void refreshGameList();
    void startSearchWhenDue();
    // A join chosen in a GUI handler runs here, on the next turn, outside the GUI's call.
    void runPendingJoin();

    CEGUI::Window* mMainSheet = nullptr;
    CEGUI::Window* mCreditsSheet = nullptr;
    CEGUI::Window* mMultiSheet = nullptr;
    CEGUI::Window* mOptionsSheet = nullptr;
    CEGUI::Window* mSingleSheet = nullptr;
    CEGUI::Window* mCreateSheet = nullptr;

    // Guards the refresh flag and the found servers, which the search thread writes.
    Mutex mMutex;
    bool mRefresh = false;
    std::vector<ServerListEntry> mFoundServers;
    std::unique_ptr<GetNetworkGames> mSearch;
    std::unique_ptr<OneKeyAcceptor> mKeyCatcher;
    // The keys the key-binding list shows, row by row; what OK puts in force.
    std::vector<KeyChoice> mShownKeys;
    // What the key changes since the sheet was filled take from the bindings in force; the
    // sheet says it until OK or Cancel.
    std::vector<KeyTaken> mKeyClashes;
    std::unique_ptr<ServerListEntry> mPendingJoin;
};

// Refills the game list with one row per server (welcome, map, players, host) and selects
// again the row of the server that was selected before, found by its reference.
void fillGamesList(CEGUI::MultiColumnList& list, const std::vector<ServerListEntry>& servers);

// The key-binding list of the options sheet: its two columns, then one row per action with the
// action's label and every key and mouse button shown for it.
void setUpKeyList(CEGUI::MultiColumnList& list);
void fillKeyList(CEGUI::MultiColumnList& list, const std::vector<KeyChoice>& keys);

// The number boxes of a game sheet take every text of their range, sign included, and no more:
// a character beyond that is refused, and report is given the box's range as the player reads
// it.
void limitNumberBoxes(CEGUI::Window* sheet, const std::function<void(const std::string&)>& report);
