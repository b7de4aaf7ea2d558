#pragma once

#include "model/MapParams.h"

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

// Which map the server plays next: the maps of the map-cycle file in turn, with the map the
// operator names on the command line (server_map) played first, and a map chosen during the
// game ("/newmap") played next before the cycle goes on.
class MapCycle {
public:
    // Reads mapcycle_file and server_map; without any map to play the program ends.
    void load();
    // Moves on to the map to play now and reads its map record.
    const std::string& nextMap();
    // Makes the named map the next one, when it exists.
    void findMap(const std::string& name);

    // The map file name as written in the cycle or typed; clients locate it themselves.
    const std::string& getCurrentMap() const { return mCurrentMap; }
    // The record of the map nextMap chose last; its name is the published map description.
    const MapParams& getMapParams() const { return mMapParams; }
    const std::vector<std::string>& getCycle() const { return mCycle; }
    // Every map load found, by file name, with the name it gives itself (the published
    // map description).
    const std::vector<std::pair<std::string, std::string>>& getMapNames() const { return mMapNames; }

private:
    void readCycleFile(const std::string& name);
    void appendCycleLine(const std::string& line);
    void takePendingFromSettings();
    void readMapNames();

    std::vector<std::string> mCycle;
    // The entry that comes next.
    size_t mPosition = 0;
    std::string mCurrentMap;
    // Played next, before the cycle goes on; empty when none.
    std::string mPendingMap;
    MapParams mMapParams;
    std::vector<std::pair<std::string, std::string>> mMapNames;
};
