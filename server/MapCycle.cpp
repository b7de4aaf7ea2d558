#include "server/MapCycle.h"

#include "foundation/DataFiles.h"
#include "foundation/Log.h"
#include "foundation/Platform.h"
#include "foundation/Settings.h"
#include "foundation/TextSanitizer.h"

namespace {

// A line of the cycle file on its way into a log line.
std::string loggable(const std::string& text)
{
    return sanitizeText(text, 1024);
}

} // namespace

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
    readMapNames();
}

// Reading every map's record now refuses a broken map at start-up, with its file named,
// instead of ending the server when its turn comes.
void MapCycle::readMapNames()
{
    mMapNames.clear();
    std::vector<std::string> files = mCycle;
    if (!mPendingMap.empty())
        files.push_back(mPendingMap);
    for (const std::string& file : files) {
        MapParams params;
        loadMapParams(locateFile(file), params);
        mMapNames.emplace_back(file, params.name);
    }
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
    if (!fileExists(located)) {
        gLog.warning() << "Map with filename " << loggable(line) << " not found." << std::endl;
        return;
    }
    if (!isMapFile(located)) {
        gLog.warning() << "Map with filename " << loggable(line)
                       << " is broken: it is not an XML file whose root element is map." << std::endl;
        return;
    }
    mCycle.push_back(line);
}

// Only the file's existence is tested here; nextMap reads it as a map and ends the program
// when it is not one.
void MapCycle::takePendingFromSettings()
{
    mPendingMap = gSettings.getString("server_map");
    if (mPendingMap.empty())
        return;
    if (!fileExists(locateFile(mPendingMap))) {
        gLog.error() << "Map " << loggable(mPendingMap) << " not found." << std::endl;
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
        gLog.warning() << "Map " << loggable(name) << " not found. - Ignored" << std::endl;
        return;
    }
    mPendingMap = name;
}
