/*
 * Converts text between UTF-8 and 16-bit units and looks up translations by their source text.
 * loadTranslation() fills a table that holds translations in both forms, so a lookup that hits
 * needs no conversion; a miss falls back to the source. Text slots keep a source under an integer
 * id and translate it at the first getTextSlot(). A new table marks the slots stale, so they
 * follow a change of language.
 */
#include "foundation/Translator.h"

#include "foundation/Log.h"
#include "foundation/TextSanitizer.h"
#include "foundation/XmlFiles.h"

#include <tinyxml.h>

namespace {

bool isContinuationByte(unsigned char byte)
{
    return (byte & 0xC0) == 0x80;
}

// The number of continuation bytes a lead byte announces and its payload bits;
// false for a byte that cannot lead a character.
bool decodeLeadByte(unsigned char byte, int& continuations, uint32_t& payload)
{
    if (byte < 0x80) {
        continuations = 0;
        payload = byte;
    } else if ((byte & 0xE0) == 0xC0) {
        continuations = 1;
        payload = byte & 0x1F;
    } else if ((byte & 0xF0) == 0xE0) {
        continuations = 2;
        payload = byte & 0x0F;
    } else if ((byte & 0xF8) == 0xF0) {
        continuations = 3;
        payload = byte & 0x07;
    } else {
        // Reached by 0x80 to 0xBF, which only continue a character, and by 0xF8 and above.
        return false;
    }
    return true;
}

bool loadDocument(TiXmlDocument& document, const std::string& path)
{
    if (loadXmlFile(document, path))
        return true;
    gLog.error() << "Unable to load " << path << " Probably file not exist or isn't a valid XML file"
                 << std::endl;
    return false;
}

} // namespace

bool utf8ToWide(const std::string& utf8, std::u16string& wide)
{
    wide.clear();
    for (size_t i = 0; i < utf8.size();) {
        int continuations = 0;
        uint32_t value = 0;
        if (!decodeLeadByte(static_cast<unsigned char>(utf8[i++]), continuations, value)) {
            wide.clear();
            return false;
        }
        // Each continuation byte adds six low bits: E2 82 AC starts with payload 0x2, becomes 0x82
        // and then 0x20AC. A text that ends early or has another byte here fails as a whole, with
        // wide left empty.
        for (; continuations > 0; --continuations, ++i) {
            if (i >= utf8.size() || !isContinuationByte(static_cast<unsigned char>(utf8[i]))) {
                wide.clear();
                return false;
            }
            value = (value << 6) | (static_cast<unsigned char>(utf8[i]) & 0x3F);
        }
        // Beyond the 16-bit plane only the low bits are kept: no surrogate pairs are made.
        wide.push_back(static_cast<char16_t>(value & 0xFFFF));
    }
    return true;
}

// Appends without clearing, so callers can build a text piece by piece. 0x20AC takes the
// three-byte branch and gives E2 82 AC; a value above 0x1FFFFF returns false and leaves the text
// as it was.
bool appendUtf8(uint32_t codePoint, std::string& text)
{
    if (codePoint < 0x80) {
        text.push_back(static_cast<char>(codePoint));
    } else if (codePoint < 0x800) {
        text.push_back(static_cast<char>(0xC0 | (codePoint >> 6)));
        text.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    } else if (codePoint <= 0xFFFF) {
        text.push_back(static_cast<char>(0xE0 | (codePoint >> 12)));
        text.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
        text.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    } else if (codePoint <= 0x1FFFFF) {
        text.push_back(static_cast<char>(0xF0 | (codePoint >> 18)));
        text.push_back(static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F)));
        text.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
        text.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    } else {
        return false;
    }
    return true;
}

bool wideToUtf8(std::string& utf8, const std::u16string& wide)
{
    utf8.clear();
    for (const char16_t unit : wide) {
        // Each surrogate half is written as a character of its own.
        if (!appendUtf8(unit, utf8)) {
            utf8.clear();
            return false;
        }
    }
    return true;
}

bool Translator::loadTranslation(const std::string& path)
{
    TiXmlDocument document;
    if (!loadDocument(document, path))
        return false;

    // Cleared only after the file has loaded, so a failed load keeps the former translations. A
    // document without a translation root still succeeds and leaves the table empty.
    mTable.clear();
    const TiXmlElement* const root = document.FirstChildElement("translation");
    const TiXmlElement* element = root ? root->FirstChildElement("string") : nullptr;
    for (; element; element = element->NextSiblingElement()) {
        const char* const source = element->Attribute("original");
        const char* const translated = element->Attribute("translated");
        if (!source || !translated)
            continue;
        Entry entry;
        entry.translated = translated;
        utf8ToWide(entry.translated, entry.wide);
        // A source listed twice keeps its first translation.
        mTable.emplace(source, std::move(entry));
        gLog.setLevel(Log::kTrace) << "Loaded translation '" << sanitizeText(source, 1024) << "' =  '"
                                   << sanitizeText(translated, 1024) << "'";
    }

    // Slots keep their source, so clearing the flag is enough for the next getTextSlot() to
    // translate them from the new table.
    for (Slot& slot : mSlots)
        slot.isTranslated = false;
    return true;
}

void Translator::loadLanguages(const std::string& path)
{
    TiXmlDocument document;
    if (!loadDocument(document, path))
        return;

    mLanguages.clear();
    const TiXmlElement* const root = document.FirstChildElement("languages");
    const TiXmlElement* element = root ? root->FirstChildElement("lang") : nullptr;
    for (; element; element = element->NextSiblingElement()) {
        if (const char* const file = element->Attribute("file"))
            mLanguages.push_back(file);
    }
}

// A hit points into the table and lasts only until loadTranslation() next clears it; a miss
// returns the caller's own pointer. The source must not be null, because a std::string key is
// built from it.
const char* Translator::translate(const char* source)
{
    const auto found = mTable.find(source);
    if (found == mTable.end())
        return source;
    return found->second.translated.c_str();
}

std::string Translator::translate(const std::string& source)
{
    const auto found = mTable.find(source);
    if (found == mTable.end())
        return source;
    return found->second.translated;
}

std::u16string Translator::translateWide(const std::string& source)
{
    const auto found = mTable.find(source);
    if (found != mTable.end())
        return found->second.wide;
    std::u16string wide;
    utf8ToWide(source, wide);
    return wide;
}

// Takes the lowest free id: with 0 and 2 in use it returns 1. The list grows only when no slot is
// free.
int Translator::allocTextSlot(const std::string& source)
{
    size_t id = 0;
    while (id < mSlots.size() && mSlots[id].used)
        ++id;
    if (id == mSlots.size())
        mSlots.emplace_back();

    Slot& slot = mSlots[id];
    slot.source = source;
    slot.used = true;
    // A reused slot still holds its last owner's translation, which this flag keeps from being
    // returned.
    slot.isTranslated = false;
    return static_cast<int>(id);
}

std::string Translator::getTextSlot(int id)
{
    if (!isValidSlot(id)) {
        gLog.error() << "Invalid ID" << std::endl;
        return "INVALID ID!!!";
    }
    Slot& slot = mSlots[id];
    if (!slot.isTranslated) {
        slot.translated = translate(slot.source);
        slot.wide = translateWide(slot.source);
        slot.isTranslated = true;
    }
    return slot.translated;
}

void Translator::freeTextSlot(int id)
{
    if (!isValidSlot(id)) {
        gLog.error() << "Invalid ID" << std::endl;
        return;
    }
    // Ids are indexes, so a slot freed in the middle stays in place for those behind it to keep
    // their ids. With slots 0 to 2 in use, freeing 1 removes nothing; freeing 2 then drops both 2
    // and 1.
    mSlots[id].used = false;
    if (id != textSlotCount() - 1)
        return;
    while (!mSlots.empty() && !mSlots.back().used)
        mSlots.pop_back();
}

bool Translator::isValidSlot(int id) const
{
    return id >= 0 && id < textSlotCount() && mSlots[id].used;
}
