/*
 * Checks how a Translator looks up text, keeps text slots and lists languages, with XML fixtures
 * as its input. Text without a translation falls back to its source, and what a slot returns
 * changes with the loaded table. Several tests load a good file first and a bad one after it,
 * because what survives the second load is the point.
 */
#include "foundation/Translator.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::string fixture(const std::string& name)
{
    return std::string(QTV_FIXTURE_DIR) + "/foundation/" + name;
}

const char* const kConsoleTitle = "-- Console --";

} // namespace

TEST(TranslatorTest, UntranslatedTextComesBackAsTheSamePointer)
{
    Translator translator;
    const char* const source = "Quit";
    // Both sides are const char*, so this compares addresses and not characters.
    EXPECT_EQ(translator.translate(source), source);

    ASSERT_TRUE(translator.loadTranslation(fixture("translation_cs.xml")));
    EXPECT_EQ(translator.translate(source), source) << "an element without 'translated' is skipped";
    EXPECT_FALSE(translator.loadTranslation(fixture("missing.xml")));
    EXPECT_EQ(translator.translate(source), source);
}

TEST(TranslatorTest, FirstEntryOfASourceWinsAndEveryLaterSiblingCounts)
{
    Translator translator;
    ASSERT_TRUE(translator.loadTranslation(fixture("translation_cs.xml")));
    EXPECT_STREQ(translator.translate("Options"), "Nastavení");
    EXPECT_EQ(translator.translateWide("Options"), u"Nastavení");
    EXPECT_EQ(translator.translate(std::string(kConsoleTitle)), "-- Konzole --");
    EXPECT_EQ(translator.translateWide("Exit ✓"), u"Exit ✓");
}

TEST(TranslatorTest, UnloadableFileKeepsTheTableAndWrongRootEmptiesIt)
{
    Translator translator;
    ASSERT_TRUE(translator.loadTranslation(fixture("translation_cs.xml")));
    EXPECT_FALSE(translator.loadTranslation(fixture("translation_broken.xml")));
    EXPECT_STREQ(translator.translate("Options"), "Nastavení");

    // The load counts as a success although it leaves no entries, so "Options" is back to its
    // source text.
    EXPECT_TRUE(translator.loadTranslation(fixture("translation_wrong_root.xml")));
    EXPECT_STREQ(translator.translate("Options"), "Options");
}

TEST(TranslatorTest, TextSlotFollowsANewTranslation)
{
    Translator translator;
    const int slot = translator.allocTextSlot(kConsoleTitle);
    EXPECT_EQ(translator.getTextSlot(slot), kConsoleTitle);
    ASSERT_TRUE(translator.loadTranslation(fixture("translation_cs.xml")));
    EXPECT_EQ(translator.getTextSlot(slot), "-- Konzole --");
    ASSERT_TRUE(translator.loadTranslation(fixture("translation_de.xml")));
    // The lookup starts from the source "-- Console --" again, not from the Czech text returned
    // before.
    EXPECT_EQ(translator.getTextSlot(slot), "-- Konsole --");
}

TEST(TranslatorTest, FreedSlotsAreTrimmedFromTheEndAndReused)
{
    Translator translator;
    for (const char* text : {"a", "b", "c"})
        translator.allocTextSlot(text);
    // Slot 2 still lies behind slot 1 here; freeing 2 next lets both go, which brings the count
    // from 3 to 1.
    translator.freeTextSlot(1);
    translator.freeTextSlot(2);
    EXPECT_EQ(translator.textSlotCount(), 1);
    EXPECT_EQ(translator.getTextSlot(0), "a");

    Translator other;
    for (const char* text : {"a", "b", "c"})
        other.allocTextSlot(text);
    other.freeTextSlot(0);
    EXPECT_EQ(other.textSlotCount(), 3);
    // The gap at 0 is filled before a new id 3 would be added.
    EXPECT_EQ(other.allocTextSlot("d"), 0);
    EXPECT_EQ(other.getTextSlot(0), "d");
}

TEST(TranslatorTest, InvalidSlotIdsAreRefused)
{
    Translator translator;
    translator.allocTextSlot("a");
    translator.allocTextSlot("b");
    translator.freeTextSlot(0);
    // With two slots, -1 lies before the range, 0 is already freed and 2 is one past the end. Slot
    // 1 stays in use and holds the count at 2.
    for (const int id : {-1, 0, 2}) {
        EXPECT_EQ(translator.getTextSlot(id), "INVALID ID!!!") << id;
        translator.freeTextSlot(id);
        EXPECT_EQ(translator.textSlotCount(), 2) << id;
    }
}

TEST(TranslatorTest, LanguageListTakesEveryLaterSiblingWithAFile)
{
    Translator translator;
    translator.loadLanguages(fixture("languages.xml"));
    EXPECT_EQ(translator.languages(), (std::vector<std::string>{"en.xml", "cs.xml"}));
    translator.loadLanguages(fixture("translation_broken.xml"));
    EXPECT_EQ(translator.languages(), (std::vector<std::string>{"en.xml", "cs.xml"}));
}
