#pragma once

#include "foundation/Log.h"
#include "foundation/Platform.h"
#include "foundation/Settings.h"
#include "foundation/TextSanitizer.h"

#include <tinyxml.h>

#include <cmath>
#include <sstream>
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

    // Numbers that reach the physics, the terrain or the rules: a value outside the bounds
    // (inclusive; NaN and infinities never pass) would crash the simulation or play a wrong
    // game later, so it ends the program now with a line naming the file.
    double realWithin(const char* name, double minimum, double maximum) const
    {
        const double value = real(name);
        if (!std::isfinite(value) || value < minimum || value > maximum)
            refuse(name, minimum, maximum);
        return value;
    }
    int integerWithin(const char* name, long minimum, long maximum) const
    {
        const int value = integer(name);
        if (value < minimum || value > maximum)
            refuse(name, static_cast<double>(minimum), static_cast<double>(maximum));
        return value;
    }
    // Ends the program when the first value lies above the second.
    void requireOrdered(const char* lower, double lowerValue, const char* upper, double upperValue) const
    {
        if (lowerValue <= upperValue)
            return;
        std::ostringstream message;
        message << "In file " << mFile << " element " << quoted(mElement.Value()) << ": " << lower << " "
                << lowerValue << " is above " << upper << " " << upperValue;
        dieWithError(message.str());
    }

private:
    // Bytes of the file on their way into a log line.
    static std::string quoted(const char* text) { return sanitizeText(text ? text : "", 200); }

    [[noreturn]] void refuse(const char* name, double minimum, double maximum) const
    {
        std::ostringstream message;
        message << "Value " << quoted(mElement.Attribute(name)) << " of attribute " << name << " of element "
                << quoted(mElement.Value()) << " in file " << mFile << " is out of range: must be from "
                << minimum << " to " << maximum;
        dieWithError(message.str());
    }

    const TiXmlElement& mElement;
    const std::string& mFile;
};
