#pragma once

#include <string>

class TiXmlDocument;

// The XML parser descends one call per level of nesting, and so does freeing the parsed tree:
// a document nested deep enough overflows the stack. No file of ours needs more than a few
// dozen levels, so a document nested deeper than this is refused before it is parsed.
constexpr int kMaxXmlNesting = 256;

// True when no element of the XML text lies more than maxDepth levels deep. A cheap scan
// that follows the parser's idea of where elements begin and end (quoted attribute values,
// comments, CDATA sections and declarations hide what they contain); it never counts fewer
// levels than the parser would descend.
bool xmlNestingWithin(const std::string& text, int maxDepth = kMaxXmlNesting);

// Every XML data file goes through here. Loads the file into the document; false when it
// cannot be read, is nested too deep (an error line naming the file says so) or does not
// parse. Callers then report the file in their own words.
bool loadXmlFile(TiXmlDocument& document, const std::string& path);

// The same for XML text already in memory; what names the text goes into the error line.
bool parseXmlText(TiXmlDocument& document, const std::string& text, const std::string& origin);
