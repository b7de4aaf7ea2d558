/*
 * Keeps the program's settings as text by key and converts them when they are read. The map starts
 * with the built-in defaults; load, parseCommandLine and set then overwrite entries, so the last
 * writer wins. The try_ converters report bad text to their caller, while the get_ converters and
 * typed getters treat it as fatal. save goes the other way: it parses the existing file again and
 * updates the variables found there. Access to a value in the map takes mLock, and lookup hands
 * out a copy so that conversion runs outside the lock.
 */
#include "foundation/Settings.h"

#include "foundation/Log.h"
#include "foundation/Platform.h"
#include "foundation/TextSanitizer.h"
#include "foundation/XmlFiles.h"

#include <tinyxml.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <fstream>

namespace {

// The three bytes of the UTF-8 byte-order mark; parseXmlFile compares exactly that many.
const char* const kUtf8Mark = "\xEF\xBB\xBF";

// Values come from files and command lines; in a log line their control bytes are escaped.
std::string loggable(const std::string& text)
{
    return sanitizeText(text, 1024);
}

bool readWholeFile(const std::string& path, std::string& contents)
{
    // Binary mode keeps the bytes as they are on disk, including line ends and the mark.
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return false;
    std::ostringstream text;
    text << file.rdbuf();
    contents = text.str();
    return !file.bad();
}

// Parses an XML file; remembers whether it began with a UTF-8 byte-order mark.
bool parseXmlFile(const std::string& path, TiXmlDocument& document, bool& hadMark)
{
    std::string contents;
    if (!readWholeFile(path, contents))
        return false;
    // A file shorter than three bytes compares unequal, so it needs no length check.
    hadMark = contents.compare(0, 3, kUtf8Mark) == 0;
    return parseXmlText(document, contents, path);
}

void logUnableToLoad(const std::string& path)
{
    gLog.error() << "Unable to load " << path << " Probably file not exist or isn't a valid XML file"
                 << std::endl;
}

} // namespace

// Base 0 lets the prefix choose the base: "0x1F" gives 31 and "010" gives 8. Leading spaces are
// accepted, trailing characters are not. On failure value keeps what it had.
bool try_get_long(const std::string& text, long& value)
{
    // strtol sets errno on an error but does not clear it on success, so an older error would be
    // taken for this call's.
    errno = 0;
    const char* begin = text.c_str();
    char* end = nullptr;
    const long converted = std::strtol(begin, &end, 0);
    // The programs' integers are 32-bit wherever they go (wire, files), so a wider value is
    // out of range here as it would be for a 32-bit long.
    if (errno == 0 && (converted < INT32_MIN || converted > INT32_MAX))
        errno = ERANGE;
    if (errno != 0) {
        logErrno("try_get_long strtol");
        return false;
    }
    // The first test catches text with no digits at all, such as "" or "abc"; the second catches
    // leftovers, as in "12ab".
    if (end == begin || *end != '\0')
        return false;
    value = converted;
    return true;
}

// Follows the pattern of try_get_long without a range of its own. "1e999" overflows and is
// refused, but "inf" and "nan" convert, so callers that need a finite number must check for it.
bool try_get_double(const std::string& text, double& value)
{
    errno = 0;
    const char* begin = text.c_str();
    char* end = nullptr;
    const double converted = std::strtod(begin, &end);
    if (errno != 0) {
        logErrno("try_get_double strtod");
        return false;
    }
    if (end == begin || *end != '\0')
        return false;
    value = converted;
    return true;
}

// The words match exactly and in lower case: "True" or "1 " is refused and value stays untouched.
bool try_get_bool(const std::string& text, bool& value)
{
    if (text == "1" || text == "true" || text == "yes" || text == "on") {
        value = true;
        return true;
    }
    if (text == "0" || text == "false" || text == "no" || text == "off") {
        value = false;
        return true;
    }
    return false;
}

// For values that must be good by now; text that may be wrong belongs in try_get_long, which lets
// the caller recover.
long get_long(const std::string& text)
{
    long value = 0;
    if (!try_get_long(text, value)) {
        gLog.error() << "get_long Unable to convert " << loggable(text) << " into long!" << std::endl;
        dieWithError("get_int Conversion MUST be OK");
    }
    return value;
}

double get_float(const std::string& text)
{
    double value = 0.0;
    if (!try_get_double(text, value)) {
        gLog.error() << "get_float Unable to convert " << loggable(text) << " into float!" << std::endl;
        dieWithError("get_float Conversion MUST be OK");
    }
    return value;
}

bool get_bool(const std::string& text)
{
    bool value = false;
    if (!try_get_bool(text, value)) {
        gLog.error() << "get_bool Unable to convert " << loggable(text) << " into bool!" << std::endl;
        dieWithError("get_bool Conversion MUST be OK");
    }
    return value;
}

// Goes through get_long, so "0xFF" is accepted as 255, while "256" and "-1" are fatal.
unsigned char get_uchar(const std::string& text)
{
    const long value = get_long(text);
    if (value < 0) {
        gLog.error() << "Minimum value for unsigned char type is 0." << value << " is out of range. "
                     << std::endl;
        dieWithError("Conversion to unsigned char failed");
    }
    if (value > 255) {
        gLog.error() << "Mmaximum value for unsigned char type is 255. " << value << "is out of range."
                     << std::endl;
        dieWithError("Conversion to unsigned char failed");
    }
    return static_cast<unsigned char>(value);
}

// load and getFloat ask this before logging a value, and save before writing one. A new secret key
// has to be added here to get the same treatment.
bool isSecretSetting(const std::string& key)
{
    return key == "server_password";
}

// Filling in the defaults first means a key missing from the settings file still has a value.
Settings::Settings()
{
    for (const auto& entry : defaults())
        mValues[entry.first] = entry.second;
}

// Returns a copy because a reference into the map could change under the caller once the lock is
// released. A missing key is fatal; callers that are unsure ask exists first.
std::string Settings::lookup(const std::string& key) const
{
    std::lock_guard<std::recursive_mutex> guard(mLock);
    const auto found = mValues.find(key);
    if (found == mValues.end()) {
        gLog.error() << "Wanted setting value '" << key << "' that doesn't exist!" << std::endl;
        die();
    }
    return found->second;
}

std::string Settings::getString(const std::string& key) const
{
    return lookup(key);
}

int Settings::getInt(const std::string& key) const
{
    // The cast loses nothing, since try_get_long has already refused anything wider than 32 bits.
    return static_cast<int>(get_long(lookup(key)));
}

double Settings::getFloat(const std::string& key) const
{
    const std::string value = lookup(key);
    gLog.setLevel(Log::kTrace) << "returning entry=" << key << " value=" << (isSecretSetting(key) ? "***" : value);
    return get_float(value);
}

bool Settings::getBool(const std::string& key) const
{
    return get_bool(lookup(key));
}

bool Settings::exists(const std::string& key) const
{
    std::lock_guard<std::recursive_mutex> guard(mLock);
    return mValues.count(key) != 0;
}

// Adds the key or overwrites it, without checking the value; bad text shows up when a getter
// converts it.
void Settings::set(const std::string& key, const std::string& value)
{
    std::lock_guard<std::recursive_mutex> guard(mLock);
    mValues[key] = value;
}

// Builds the form parseCommandLine reads back, for passing a setting to another program.
std::string Settings::formatArgument(const std::string& key) const
{
    return "--" + key + "=" + lookup(key);
}

// Merges the file over the current values: keys it does not name stay as they are, and a name
// given twice ends with its later value. False means nothing was changed.
bool Settings::load(const std::string& path)
{
    TiXmlDocument document;
    bool hadMark = false;
    if (!parseXmlFile(path, document, hadMark)) {
        logUnableToLoad(path);
        return false;
    }
    TiXmlElement* root = document.FirstChildElement("settings");
    TiXmlElement* variable = root ? root->FirstChildElement("variable") : nullptr;
    if (!variable) {
        gLog.error() << path << " has bad structure" << std::endl;
        return false;
    }
    // The first element must be a "variable", but the siblings after it are taken whatever their
    // element name, as long as they have both attributes.
    for (; variable; variable = variable->NextSiblingElement()) {
        const char* name = variable->Attribute("name");
        const char* value = variable->Attribute("value");
        if (!name || !value)
            continue;
        set(name, value);
        gLog.setLevel(Log::kTrace) << "Loaded pair '" << loggable(name) << "' =  '";
        // The name of a secret setting is still logged; its value is left out.
        if (!isSecretSetting(name))
            gLog << loggable(value);
        gLog << "'";
    }
    return true;
}

// Works on the parsed existing file, so a missing or broken file makes it fail, and settings the
// file does not list are not added to it.
bool Settings::save(const std::string& path)
{
    TiXmlDocument document;
    bool hadMark = false;
    if (!parseXmlFile(path, document, hadMark)) {
        logUnableToLoad(path);
        return false;
    }
    TiXmlElement* root = document.FirstChildElement("settings");
    TiXmlElement* variable = root ? root->FirstChildElement("variable") : nullptr;
    for (; variable; variable = variable->NextSiblingElement()) {
        const char* name = variable->Attribute("name");
        if (!name)
            continue;
        bool readOnly = false;
        const char* readOnlyText = variable->Attribute("readonly");
        // A "readonly" text that is not one of the bool words counts as not read-only, so the
        // variable is still updated.
        if (readOnlyText && try_get_bool(readOnlyText, readOnly) && readOnly)
            continue;
        // A password given for one run (by the operator or a client starting a local server)
        // is never written to disk.
        if (isSecretSetting(name))
            continue;
        // Held to the end of this pass, because found points into the map until its value has been
        // copied into the document.
        std::lock_guard<std::recursive_mutex> guard(mLock);
        const auto found = mValues.find(name);
        if (found == mValues.end()) {
            gLog.warning() << "Unknown log key " << loggable(name) << std::endl;
            continue;
        }
        variable->SetAttribute("value", found->second);
    }

    TiXmlPrinter printer;
    printer.SetIndent("    ");
    document.Accept(&printer);
    // The mark is put back if the file had one, so saving does not change how the file begins.
    const std::string contents = (hadMark ? std::string(kUtf8Mark) : std::string()) + printer.CStr();
    // Written beside the file and renamed over it, so a crash or a full disk never leaves
    // the user's settings half written.
    if (!platform::writeFileAtomically(path, contents)) {
        gLog.error() << "Unable to write to " << path << std::endl;
        return false;
    }
    return true;
}

// Takes arguments of the form --key=value and ignores others without a message. Keys are not
// checked against the known settings, so a misspelled one is simply stored.
void Settings::parseCommandLine(int argc, char** argv)
{
    if (argc > 0 && argv && argv[0]) {
        set("argv0", argv[0]);
        gLog.debug() << "This execitable: " << argv[0] << std::endl;
    }
    for (int index = 1; index < argc; ++index) {
        const std::string argument = argv[index] ? argv[index] : "";
        if (argument.compare(0, 2, "--") != 0)
            continue;
        // The first equals sign ends the key, so "--a=b=c" sets "a" to "b=c". The search starts at
        // 2 to pass over the dashes.
        const size_t equals = argument.find('=', 2);
        if (equals == std::string::npos)
            continue;
        set(argument.substr(2, equals - 2), argument.substr(equals + 1));
    }
    // Applied last, so a hidden argument wins over the same key on the command line.
    for (const auto& hidden : mHiddenArguments)
        set(hidden.first, hidden.second);
}

// Stores the pairs without applying them; they take effect at the next parseCommandLine, so this
// must be called before it.
void Settings::setHiddenArguments(std::vector<std::pair<std::string, std::string>> arguments)
{
    std::lock_guard<std::recursive_mutex> guard(mLock);
    mHiddenArguments = std::move(arguments);
}
