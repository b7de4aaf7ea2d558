#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

// UTF-8 and the 16-bit wide strings of file-system and GUI calls.
bool utf8ToWide(const std::string& utf8, std::u16string& wide);
bool wideToUtf8(std::string& utf8, const std::u16string& wide);
bool appendUtf8(uint32_t codePoint, std::string& text);

// Translates every text shown to the user, from its English source text.
class Translator {
public:
    bool loadTranslation(const std::string& path);
    void loadLanguages(const std::string& path);

    // The translation, or the very same source text when there is none.
    const char* translate(const char* source);
    std::string translate(const std::string& source);
    std::u16string translateWide(const std::string& source);

    int allocTextSlot(const std::string& source);
    std::string getTextSlot(int id);
    void freeTextSlot(int id);
    int textSlotCount() const { return static_cast<int>(mSlots.size()); }

    const std::vector<std::string>& languages() const { return mLanguages; }

private:
    struct Entry {
        std::string translated;
        std::u16string wide;
    };
    struct Slot {
        std::string source;
        std::string translated;
        std::u16string wide;
        bool used = false;
        bool isTranslated = false;
    };
    bool isValidSlot(int id) const;

    std::vector<std::string> mLanguages;
    std::unordered_map<std::string, Entry> mTable;
    std::vector<Slot> mSlots;
};

extern Translator gTranslator;
