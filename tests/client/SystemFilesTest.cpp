// Every file of the system that our data names must be on the machine: a font or a GUI look
// file that is missing ends the client only once a player gets to the screen that needs it.
// scripts/install-deps installs the packages that hold them.

#include "client/app/VideoScreen.h"
#include "client/gui/QTVResourceProvider.h"
#include "foundation/DataFiles.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <set>
#include <string>
#include <vector>

namespace {

struct NamedFile {
    std::string name;
    // Which file named it, and where in that file.
    std::string namedBy;
};

std::string describe(const std::vector<NamedFile>& missing)
{
    std::string text;
    for (const NamedFile& file : missing)
        text += "\n  " + file.name + " (named by " + file.namedBy + ")";
    return text + "\nscripts/install-deps installs the packages that hold them.";
}

// Every element text of the file that is an absolute path, by element name.
void absolutePathsIn(const TiXmlElement& element, const std::string& file, std::vector<NamedFile>& paths)
{
    for (const TiXmlElement* child = element.FirstChildElement(); child; child = child->NextSiblingElement()) {
        const char* const text = child->GetText();
        if (text && text[0] == '/')
            paths.push_back({text, file + ", " + child->ValueStr()});
        absolutePathsIn(*child, file, paths);
    }
}

// The GUI library's files, followed from the ones the client asks for through everything
// they name, found the way the client finds them.
class GuiFileWalk {
public:
    void visit(const std::string& name, const std::string& namedBy)
    {
        if (!mSeen.insert(name).second)
            return;
        const std::string path = QTVResourceProvider::findFile(name);
        if (path.empty()) {
            mMissing.push_back({name, namedBy});
            return;
        }
        TiXmlDocument document;
        if (!isXml(name) || !document.LoadFile(path.c_str()))
            return;
        const TiXmlElement* const root = document.RootElement();
        if (!root)
            return;
        // A scheme names imagesets, fonts and looks; an imageset its image; a font its face.
        visitAttribute(*root, "imagefile", path);
        visitAttribute(*root, "filename", path);
        for (const char* const part : {"Imageset", "Font", "LookNFeel"}) {
            for (const TiXmlElement* child = root->FirstChildElement(part); child;
                 child = child->NextSiblingElement(part))
                visitAttribute(*child, "filename", path);
        }
    }

    const std::vector<NamedFile>& missing() const { return mMissing; }

private:
    static bool isXml(const std::string& name)
    {
        for (const char* const suffix : {".scheme", ".imageset", ".font", ".looknfeel"}) {
            const std::string ending(suffix);
            if (name.size() > ending.size() && name.compare(name.size() - ending.size(), ending.size(), ending) == 0)
                return true;
        }
        return false;
    }

    void visitAttribute(const TiXmlElement& element, const char* attribute, const std::string& path)
    {
        if (const char* const value = element.Attribute(attribute))
            visit(value, path + ", " + element.ValueStr() + " " + attribute);
    }

    std::set<std::string> mSeen;
    std::vector<NamedFile> mMissing;
};

} // namespace

TEST(SystemFiles, EveryFontTheHudConfigurationNamesIsInstalled)
{
    const std::string file = testsupport::sourceDir() + "/data/guiconf.xml";
    TiXmlDocument document;
    ASSERT_TRUE(document.LoadFile(file.c_str())) << file;
    std::vector<NamedFile> paths;
    absolutePathsIn(*document.RootElement(), "data/guiconf.xml", paths);
    ASSERT_FALSE(paths.empty()) << "the HUD configuration names the system's fonts by their paths";

    std::vector<NamedFile> missing;
    for (const NamedFile& path : paths) {
        if (!fileExists(path.name))
            missing.push_back(path);
    }
    EXPECT_TRUE(missing.empty()) << "missing on this machine:" << describe(missing);
}

TEST(SystemFiles, EveryFileTheGuiLibraryLoadsForUsIsFound)
{
    const testsupport::WorkingDirectory directory(testsupport::sourceDir());
    GuiFileWalk walk;
    for (const std::string& scheme : VideoScreen::guiSchemeFiles())
        walk.visit(scheme, "the client's start of the GUI");
    walk.visit(VideoScreen::kGuiDefaultFontFile, "the client's start of the GUI");
    // The menus load our other fonts by their files' names.
    std::vector<std::string> ourMenuFiles;
    ASSERT_TRUE(listFiles("data/menu", ourMenuFiles));
    for (const std::string& name : ourMenuFiles)
        walk.visit(name, "data/menu");
    EXPECT_TRUE(walk.missing().empty()) << "missing on this machine:" << describe(walk.missing());
}
