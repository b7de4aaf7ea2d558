#include "server/MapCycle.h"

#include "foundation/DataFiles.h"
#include "foundation/Log.h"
#include "foundation/Platform.h"
#include "foundation/Settings.h"

void MapCycle::load()
{
    mCycle.clear();
    const std::string cycleFile = gSettings.getString("mapcycle_file");
    if (!cycleFile.empty())
        readCycleFile(cycleFile);

    mCurrentMap.clear();
    mPosition = 0;
    takePendingFromSettings();

    if (mPendingMap.empty() && mCycle.empty())
        dieWithError("Not map file specified. Please provide it on the command line or create proper mapcycle file");
}

void MapCycle::readCycleFile(const std::string& name)
{
    const std::string located = locateFile(name);
    std::vector<std::string> lines;
    if (!fileExists(located) || !platform::readTextLines(located, lines)) {
        gLog.warning() << "Mapcycle file " << located << " not found." << std::endl;
        die();
    }
    for (const std::string& line : lines) {
        if (!line.empty())
            appendCycleLine(line);
    }
}

// A line is a map file name as it stands: blanks belong to the name.
void MapCycle::appendCycleLine(const std::string& line)
{
    const std::string located = locateFile(line);
    if (fileExists(located) && isMapFile(located)) {
        mCycle.push_back(line);
        return;
    }
    gLog.warning() << "Map with filename " << line << " not found." << std::endl;
}

// Only the file's existence is tested here; nextMap reads it as a map and ends the program
// when it is not one.
void MapCycle::takePendingFromSettings()
{
    mPendingMap = gSettings.getString("server_map");
    if (mPendingMap.empty())
        return;
    if (!fileExists(locateFile(mPendingMap))) {
        gLog.error() << "Map " << mPendingMap << " not found." << std::endl;
        dieWithError("Map must be valid if specified.");
    }
}

const std::string& MapCycle::nextMap()
{
    if (!mPendingMap.empty()) {
        mCurrentMap = mPendingMap;
        mPendingMap.clear();
    } else if (!mCycle.empty()) {
        mCurrentMap = mCycle[mPosition];
        mPosition = (mPosition + 1) % mCycle.size();
    }
    loadMapParams(locateFile(mCurrentMap), mMapParams);
    return mCurrentMap;
}

void MapCycle::findMap(const std::string& name)
{
    if (!fileExists(locateFile(name))) {
        gLog.warning() << "Map " << name << " not found. - Ignored" << std::endl;
        return;
    }
    mPendingMap = name;
}
