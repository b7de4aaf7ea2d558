#pragma once

#include "client/app/ServerDiscovery.h"

#include <CEGUI/widgets/ListboxTextItem.h>

#include <string>

// A cell of a menu list: plain text (markup parsing off, since map names, server texts and
// player names come from outside), the list's selection brush, deleted by its list.
class MenuListItem : public CEGUI::ListboxTextItem {
public:
    explicit MenuListItem(const std::string& text);
    std::string getPlainText() const;
};

// A cell of the multiplayer game list: every cell of a row carries the row's server.
class SInfoListItem : public MenuListItem {
public:
    SInfoListItem(const std::string& text, const ServerListEntry& entry) : MenuListItem(text), mEntry(entry) {}
    const ServerListEntry& getEntry() const { return mEntry; }

private:
    ServerListEntry mEntry;
};

// A cell that carries one extra text: the map file in the map lists, the command in the
// key-binding list.
class ListItemAndString : public MenuListItem {
public:
    ListItemAndString(const std::string& text, const std::string& extra) : MenuListItem(text), mExtra(extra) {}
    const std::string& getString() const { return mExtra; }

private:
    std::string mExtra;
};

// A cell of the in-game tank list: carries the tank type's id.
class TankListItem : public MenuListItem {
public:
    TankListItem(const std::string& text, int tankId) : MenuListItem(text), mTankId(tankId) {}
    int getTankId() const { return mTankId; }

private:
    int mTankId;
};
