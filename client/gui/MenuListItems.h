#pragma once

#include "client/app/ServerDiscovery.h"

#include <CEGUI/widgets/ListboxTextItem.h>

#include <string>

// A cell of a menu list: plain text (markup parsing off, since map names, server texts and
// player names come from outside), the list's selection brush, deleted by its list. The text
// keeps a few pixels from the cell's edges and is cut there, so that a long text never runs
// into the next column (the player widens a column by dragging its header to read it all).
class MenuListItem : public CEGUI::ListboxTextItem {
public:
    // Pixels between a cell's text and each side of the cell.
    static constexpr float kPadding = 5.0f;

    explicit MenuListItem(const std::string& text);
    std::string getPlainText() const;

    CEGUI::Sizef getPixelSize() const override;
    void draw(CEGUI::GeometryBuffer& buffer, const CEGUI::Rectf& targetRect, float alpha,
              const CEGUI::Rectf* clipper) const override;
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
