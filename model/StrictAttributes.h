#pragma once

#include "foundation/Log.h"
#include "foundation/Platform.h"
#include "foundation/Settings.h"

#include <tinyxml.h>

#include <string>

// Reads the attributes of one element of a definition or map file, strictly: a missing
// attribute or a value that does not convert ends the program with a line naming it.
class StrictAttributes {
public:
    StrictAttributes(const TiXmlElement& element, const std::string& file) : mElement(element), mFile(file) {}

    bool has(const char* name) const { return mElement.Attribute(name) != nullptr; }
    std::string text(const char* name) const
    {
        const char* value = mElement.Attribute(name);
        if (!value)
            dieWithError(std::string("Missing attribute ") + name + " in file " + mFile);
        return value;
    }
    // Files written on other systems may separate folders with '\'.
    std::string fileName(const char* name) const { return platform::normalisePath(text(name)); }
    int integer(const char* name) const { return static_cast<int>(get_long(text(name))); }
    double real(const char* name) const { return get_float(text(name)); }
    bool flag(const char* name) const { return get_bool(text(name)); }
    unsigned char byte(const char* name) const { return get_uchar(text(name)); }

private:
    const TiXmlElement& mElement;
    const std::string& mFile;
};
