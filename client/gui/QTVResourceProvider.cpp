/*
 * Serves the GUI library's file requests from disk. A load turns the requested name into a path
 * through findFile, reads that file whole into a heap buffer and hands the buffer to the library's
 * container, which owns it until the unload call releases it. A name that resolves to no file, or
 * a file that can't be read, goes to dieWithError instead of returning an empty container.
 */
#include "client/gui/QTVResourceProvider.h"

#include "foundation/DataFiles.h"
#include "foundation/Log.h"
#include "foundation/Settings.h"

#include <CEGUI/DataContainer.h>

#include <fstream>

const std::vector<std::string>& QTVResourceProvider::libraryFolders()
{
    // Built on the first call and kept for the program's life, so the returned reference stays
    // valid. Each entry ends in a slash because findFile appends the name directly.
    static const std::vector<std::string> folders = {
        "/usr/share/cegui-0.8.7/schemes/",   "/usr/share/cegui-0.8.7/imagesets/",
        "/usr/share/cegui-0.8.7/looknfeel/", "/usr/share/cegui-0.8.7/fonts/",
        "/usr/share/cegui-0.8.7/layouts/",   "/usr/share/cegui-0.8.7/xml_schemas/",
    };
    return folders;
}

// The first hit wins, so a file in an earlier folder hides one of the same name in a later folder.
std::string QTVResourceProvider::findFile(const std::string& name)
{
    if (name.empty())
        return std::string();
    // The player's own copy comes before the shipped one, except in developer mode, where this
    // folder is not tried here.
    if (!gUserDirectory.empty() && !gSettings.getBool("developer") && fileExists(gUserDirectory + name))
        return gUserDirectory + name;
    for (const std::string& folder : dataSearchList()) {
        if (fileExists(folder + name))
            return folder + name;
    }
    for (const std::string& folder : libraryFolders()) {
        if (fileExists(folder + name))
            return folder + name;
    }
    return std::string();
}

void QTVResourceProvider::loadRawDataContainer(const CEGUI::String& filename, CEGUI::RawDataContainer& output,
                                               const CEGUI::String& resourceGroup)
{
    const std::string name = filename.c_str();
    const std::string path = findFile(name);
    std::ifstream file;
    if (!path.empty())
        file.open(path, std::ios::binary);
    if (!file.is_open()) {
        gLog.error() << "Can't open file " << name << std::endl;
        dieWithError("Resource locating");
    }
    // The size is taken by seeking to the end; tellg gives -1 on failure, which the test below
    // catches before the size is used for the allocation.
    file.seekg(0, std::ios::end);
    const std::streamoff size = file.tellg();
    file.seekg(0, std::ios::beg);
    if (size < 0 || !file)
        dieWithError("Some file read error!");
    // The container frees it with delete[], also for fonts that keep it while they live.
    CEGUI::uint8* const buffer = new CEGUI::uint8[static_cast<size_t>(size)];
    // An empty file skips the read and yields a container of size 0.
    if (size > 0 && !file.read(reinterpret_cast<char*>(buffer), size)) {
        delete[] buffer;
        dieWithError("Some file read error!");
    }
    output.setData(buffer);
    output.setSize(static_cast<size_t>(size));
}

void QTVResourceProvider::unloadRawDataContainer(CEGUI::RawDataContainer& data)
{
    data.release();
}

// Adds no names and reports 0 for every pattern and group.
size_t QTVResourceProvider::getResourceGroupFileNames(std::vector<CEGUI::String>& names,
                                                      const CEGUI::String& pattern,
                                                      const CEGUI::String& resourceGroup)
{
    return 0;
}
