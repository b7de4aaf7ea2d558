#include "foundation/XmlFiles.h"

#include "foundation/Log.h"
#include "foundation/TextSanitizer.h"

#include <tinyxml.h>

#include <cctype>
#include <fstream>
#include <sstream>

namespace {

bool startsWith(const std::string& text, size_t position, const char* prefix)
{
    return text.compare(position, std::char_traits<char>::length(prefix), prefix) == 0;
}

// The position just after the terminator, or the end of the text when there is none.
size_t skipPast(const std::string& text, size_t position, const char* terminator)
{
    const size_t found = text.find(terminator, position);
    return found == std::string::npos ? text.size() : found + std::char_traits<char>::length(terminator);
}

struct TagEnd {
    size_t next = 0;
    bool selfClosing = false;
};

// From just after "<name" to just after the tag's '>'. A quote opens a value only where the
// parser expects one, after '=': elsewhere the parser stops at it with an error, so nothing
// behind it is descended into and over-counting there is harmless.
TagEnd endOfStartTag(const std::string& text, size_t position)
{
    TagEnd end;
    bool afterEquals = false;
    char previous = '\0';
    while (position < text.size()) {
        const char c = text[position];
        if (c == '>') {
            end.next = position + 1;
            end.selfClosing = previous == '/';
            return end;
        }
        if (afterEquals && (c == '"' || c == '\'')) {
            const size_t close = text.find(c, position + 1);
            position = close == std::string::npos ? text.size() : close + 1;
            afterEquals = false;
            previous = c;
            continue;
        }
        if (c == '=')
            afterEquals = true;
        else if (!std::isspace(static_cast<unsigned char>(c)))
            afterEquals = false;
        previous = c;
        ++position;
    }
    end.next = text.size();
    return end;
}

bool readWholeFile(const std::string& path, std::string& contents)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return false;
    std::ostringstream text;
    text << file.rdbuf();
    contents = text.str();
    return !file.bad();
}

void logTooDeep(const std::string& origin)
{
    gLog.error() << sanitizeText(origin, 1024) << " nests its elements deeper than " << kMaxXmlNesting
                 << " levels" << std::endl;
}

} // namespace

bool xmlNestingWithin(const std::string& text, int maxDepth)
{
    int depth = 0;
    size_t position = 0;
    while ((position = text.find('<', position)) != std::string::npos) {
        if (startsWith(text, position, "<!--")) {
            position = skipPast(text, position + 4, "-->");
        } else if (startsWith(text, position, "<![CDATA[")) {
            position = skipPast(text, position + 9, "]]>");
        } else if (startsWith(text, position, "<?") || startsWith(text, position, "<!")) {
            position = skipPast(text, position + 2, ">");
        } else if (startsWith(text, position, "</")) {
            if (depth > 0)
                --depth;
            position = skipPast(text, position + 2, ">");
        } else {
            const TagEnd end = endOfStartTag(text, position + 1);
            if (!end.selfClosing && ++depth > maxDepth)
                return false;
            position = end.next;
        }
    }
    return true;
}

bool loadXmlFile(TiXmlDocument& document, const std::string& path)
{
    std::string contents;
    if (!readWholeFile(path, contents))
        return false;
    if (!xmlNestingWithin(contents)) {
        logTooDeep(path);
        return false;
    }
    // The parser's own file reading keeps its handling of line ends and encodings.
    return document.LoadFile(path.c_str());
}

bool parseXmlText(TiXmlDocument& document, const std::string& text, const std::string& origin)
{
    if (!xmlNestingWithin(text)) {
        logTooDeep(origin);
        return false;
    }
    document.Parse(text.c_str(), nullptr, TIXML_ENCODING_UTF8);
    return !document.Error();
}
