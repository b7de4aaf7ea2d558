// Every text a player sees comes in German too: the texts of the menu layouts and the names
// and messages of the definition tables each have an entry in the German translation.

#include "client/gui/OptionChoices.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <cctype>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace {

// Keys the set by the exact source text in each entry's original attribute, so a lookup succeeds
// only on a character-for-character match. A file that does not load gives an empty set, which the
// test asserts against.
std::set<std::string> germanSources()
{
    std::set<std::string> sources;
    TiXmlDocument document;
    if (!document.LoadFile((testsupport::sourceDir() + "/data/local/de.xml").c_str()))
        return sources;
    for (const TiXmlElement* entry = document.RootElement()->FirstChildElement("string"); entry;
         entry = entry->NextSiblingElement("string")) {
        // Attribute returns null when the attribute is absent, and a std::string must not be built
        // from null, so such entries are skipped.
        if (const char* original = entry->Attribute("original"))
            sources.insert(original);
    }
    return sources;
}

// Texts that read the same in every language: numbers, signs and the game's name.
bool needsTranslation(const std::string& text)
{
    // Has to come before the letter scan, which would return true at the Q.
    if (text == "QTV")
        return false;
    for (const char c : text) {
        // The cast matters because isalpha is undefined for negative values, which bytes of UTF-8
        // text take where char is signed. "0:05" holds no letter and needs no entry; "5 min" does,
        // because of its m.
        if (std::isalpha(static_cast<unsigned char>(c)))
            return true;
    }
    return false;
}

// Walks the tree depth first and appends to texts, so one vector can gather several layouts. The
// element passed in is not examined itself, only what lies below it.
void collectLayoutTexts(const TiXmlElement* element, std::vector<std::string>& texts)
{
    for (const TiXmlElement* child = element->FirstChildElement(); child; child = child->NextSiblingElement()) {
        const char* const name = child->Attribute("name");
        const char* const value = child->Attribute("value");
        // Both pointers are tested before name is turned into a string, so a Property lacking
        // either attribute is passed over.
        if (std::string(child->Value()) == "Property" && name && value && std::string(name) == "Text")
            texts.push_back(value);
        collectLayoutTexts(child, texts);
    }
}

// Selects by attribute name alone, whatever the element's tag. As above, the starting element's
// own attributes are left out.
void collectAttributes(const TiXmlElement* element, const std::set<std::string>& attributes,
                       std::vector<std::string>& texts)
{
    for (const TiXmlElement* child = element->FirstChildElement(); child; child = child->NextSiblingElement()) {
        for (const TiXmlAttribute* attribute = child->FirstAttribute(); attribute; attribute = attribute->Next()) {
            if (attributes.count(attribute->Name()))
                texts.push_back(attribute->Value());
        }
        collectAttributes(child, attributes, texts);
    }
}

} // namespace

TEST(GermanTexts, EveryTextOfTheMenusAndTheDefinitionsHasAGermanEntry)
{
    const std::set<std::string> german = germanSources();
    // Stops here because with an empty set every text would be reported as missing, hiding the
    // single cause.
    ASSERT_FALSE(german.empty());
    std::vector<std::string> texts;
    for (const auto& entry : std::filesystem::directory_iterator(testsupport::sourceDir() + "/data/menu")) {
        if (entry.path().extension() != ".layout")
            continue;
        TiXmlDocument layout;
        // A layout that does not parse ends the test instead of silently dropping its texts from
        // the check.
        ASSERT_TRUE(layout.LoadFile(entry.path().string().c_str())) << entry.path();
        collectLayoutTexts(layout.RootElement(), texts);
    }
    const std::set<std::string> shown = {"name", "pick_message", "turning_user_info"};
    for (const char* file : {"bonus.xml", "tanks.xml", "weapons.xml"}) {
        TiXmlDocument definitions;
        ASSERT_TRUE(definitions.LoadFile((testsupport::sourceDir() + "/data/params/" + file).c_str())) << file;
        collectAttributes(definitions.RootElement(), shown, texts);
    }
    for (const KeyBindingRow& row : keyBindingRows())
        texts.push_back(row.label);
    for (const KeyBindingRow& other : otherKeyCommands())
        texts.push_back(other.label);
    // The HUD's and the score table's own words.
    for (const char* text : {"Pause", "Waiting for others get ready.", "Waiting for you to get ready.", "Press", "of",
                             "Fraglimit", "Timelimit", "Loading...", "Name", "Score", "Kills", "Deaths"})
        texts.push_back(text);

    // Tank type names are names; they stay as they are.
    const std::set<std::string> names = {"Hornet", "Mammoth"};
    // EXPECT lets the loop go on, so one run lists every missing text; a text gathered twice is
    // reported twice.
    for (const std::string& text : texts) {
        if (needsTranslation(text) && !names.count(text)) {
            EXPECT_TRUE(german.count(text)) << "no German for '" << text << "'";
        }
    }
}
