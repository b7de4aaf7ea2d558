#include "foundation/XmlFiles.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string repeated(const std::string& text, int count)
{
    std::string result;
    for (int i = 0; i < count; ++i)
        result += text;
    return result;
}

} // namespace

// The scan must never count fewer levels than the parser descends; what quotes, comments,
// CDATA and declarations hold is not descended into.
TEST(XmlNesting, CountsTheLevelsTheParserDescends)
{
    struct Case {
        std::string text;
        int maxDepth;
        bool within;
    };
    const Case cases[] = {
        {"<a><b/><c></c></a>", 2, true},
        {"<a><b><c/></b></a>", 1, false},
        {"<?xml version=\"1.0\" ?><a/>", 1, true},
        // A "/>" inside a value does not close the element.
        {"<a x=\"/>\"><a y='/>'></a></a>", 1, false},
        {"<a x = \"/>\"><b/></a>", 1, true},
        // Neither does a '>' inside a value end the tag early.
        {"<a x='>'><b></b></a>", 1, false},
        {"<a><!-- <b><c><d> --></a>", 1, true},
        {"<a><![CDATA[<b><c>]]></a>", 1, true},
        {"<!DOCTYPE a><a></a>", 1, true},
        // Unclosed elements nest: the shape of the stack-overflowing files.
        {repeated("<a>", kMaxXmlNesting), kMaxXmlNesting, true},
        {repeated("<a>", kMaxXmlNesting + 1), kMaxXmlNesting, false},
        {repeated("<a></a>", 10000), 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 60));
        EXPECT_EQ(xmlNestingWithin(c.text, c.maxDepth), c.within);
    }
}
