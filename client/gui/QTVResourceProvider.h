#pragma once

#include <CEGUI/ResourceProvider.h>

#include <string>
#include <vector>

// Loads the GUI library's files (schemes, imagesets, looks, fonts, layouts) from our data
// search path first, then from the folders of the library's own data. Resource groups are
// not used. A file that is nowhere ends the program.
class QTVResourceProvider : public CEGUI::ResourceProvider {
public:
    void loadRawDataContainer(const CEGUI::String& filename, CEGUI::RawDataContainer& output,
                              const CEGUI::String& resourceGroup) override;
    void unloadRawDataContainer(CEGUI::RawDataContainer& data) override;
    size_t getResourceGroupFileNames(std::vector<CEGUI::String>& names, const CEGUI::String& pattern,
                                     const CEGUI::String& resourceGroup) override;

    // The path of the file, or empty when it is nowhere.
    static std::string findFile(const std::string& name);
    // The library's own data folders, searched after ours.
    static const std::vector<std::string>& libraryFolders();
};
