/*
 * Pins which texts the settings conversions accept. The try_ functions return whether the text was
 * valid and give the result through a reference; the get_ functions return the value, or print a
 * message and end the program with exit code 1.
 */
#include "foundation/Settings.h"

#include <gtest/gtest.h>

TEST(Conversion, LongsReadInCNotationWithin32Bits)
{
    struct Case {
        const char* text;
        bool ok;
        long value;
    };
    // The prefix picks the base: "010" is 8, and "08" fails because 8 is no octal digit. Leading
    // space is skipped, but anything after the number, even a space, is refused. The limits are
    // those of 32 bits even where long is wider: 2147483647 passes and 2147483648 does not.
    const Case cases[] = {
        {"0", true, 0},          {"42", true, 42},          {"-7", true, -7},
        {"0x10", true, 16},      {"0X1f", true, 31},        {"010", true, 8},
        {" 3", true, 3},         {"3 ", false, 0},          {"08", false, 0},
        {"abc", false, 0},       {"", false, 0},            {"12abc", false, 0},
        {"2147483647", true, 2147483647L},                  {"-2147483648", true, -2147483648L},
        {"2147483648", false, 0}, {"-2147483649", false, 0}, {"99999999999999999999", false, 0},
    };
    for (const Case& c : cases) {
        long value = -1;
        EXPECT_EQ(try_get_long(c.text, value), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(value, c.value) << c.text;
        }
    }
}

TEST(Conversion, DoublesAndBoolWords)
{
    double value = 0;
    EXPECT_TRUE(try_get_double("1.5e2", value));
    EXPECT_DOUBLE_EQ(value, 150.0);
    EXPECT_FALSE(try_get_double("1.5x", value));
    EXPECT_FALSE(try_get_double("", value));

    struct Case {
        const char* text;
        bool ok;
        bool value;
    };
    // Words match in lower case only, and of the numbers tried just 0 and 1 are accepted.
    const Case cases[] = {
        {"1", true, true},   {"true", true, true},   {"yes", true, true}, {"on", true, true},
        {"0", true, false},  {"false", true, false}, {"no", true, false}, {"off", true, false},
        {"TRUE", false, false}, {"On", false, false}, {"", false, false}, {"2", false, false},
    };
    for (const Case& c : cases) {
        // Starts as the opposite of the expected value, so a success that leaves the result
        // unwritten is noticed.
        bool result = !c.value;
        EXPECT_EQ(try_get_bool(c.text, result), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(result, c.value) << c.text;
        }
    }
}

// The calls end the process, so EXPECT_EXIT runs them in a child and matches its error output;
// (.|\n)* bridges whatever is printed between two messages.
TEST(ConversionDeathTest, FailedConversionsAreFatalWithTheirMessages)
{
    EXPECT_EXIT(get_long("3 "), ::testing::ExitedWithCode(1),
                "get_long Unable to convert 3  into long!(.|\n)*get_int Conversion MUST be OK(.|\n)*die :-\\(");
    EXPECT_EXIT(get_float("x"), ::testing::ExitedWithCode(1), "get_float Unable to convert x into float!");
    EXPECT_EXIT(get_bool("TRUE"), ::testing::ExitedWithCode(1), "get_bool Unable to convert TRUE into bool!");
    // 256 is a valid long, so it is the range check that ends the program here.
    EXPECT_EXIT(get_uchar("256"), ::testing::ExitedWithCode(1),
                "Mmaximum value for unsigned char type is 255. 256is out of range.(.|\n)*Conversion to unsigned char failed");
    EXPECT_EXIT(get_uchar("-1"), ::testing::ExitedWithCode(1),
                "Minimum value for unsigned char type is 0.-1 is out of range.");
    EXPECT_EQ(get_uchar("255"), 255);
    EXPECT_EQ(get_uchar("0x0"), 0);
}
