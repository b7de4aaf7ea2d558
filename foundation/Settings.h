#pragma once

#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

// Conversions used for settings, XML attributes and command arguments.
// Integers are read in C notation ("0x10", "010") and must fit in 32 bits.
bool try_get_long(const std::string& text, long& value);
bool try_get_double(const std::string& text, double& value);
// Case-sensitive: "1" "true" "yes" "on" / "0" "false" "no" "off".
bool try_get_bool(const std::string& text, bool& value);
// The same, but a failed conversion is fatal.
long get_long(const std::string& text);
double get_float(const std::string& text);
bool get_bool(const std::string& text);
unsigned char get_uchar(const std::string& text);

// The one store of string settings by key, filled from the defaults table, the settings
// files and the command line. Values are converted on every typed read; a missing key is fatal.
// Reads may come from several threads, so every access takes the store's lock.
class Settings {
public:
    Settings();

    std::string getString(const std::string& key) const;
    int getInt(const std::string& key) const;
    double getFloat(const std::string& key) const;
    bool getBool(const std::string& key) const;
    bool exists(const std::string& key) const;

    void set(const std::string& key, const std::string& value);
    template <typename T>
    void setValue(const std::string& key, const T& value)
    {
        std::ostringstream text;
        text << value;
        set(key, text.str());
    }
    void clearValue(const std::string& key) { set(key, std::string()); }

    bool load(const std::string& path);
    bool save(const std::string& path);
    void parseCommandLine(int argc, char** argv);
    // "--key=value" with the current value (fatal when absent).
    std::string formatArgument(const std::string& key) const;

    // Settings handed over outside the command line (the local server's password comes
    // through the environment); applied with the command line's precedence at each parse.
    void setHiddenArguments(std::vector<std::pair<std::string, std::string>> arguments);

    // The built-in defaults, in their order of insertion.
    static const std::vector<std::pair<std::string, std::string>>& defaults();

private:
    std::string lookup(const std::string& key) const;

    mutable std::recursive_mutex mLock;
    std::map<std::string, std::string> mValues;
    std::vector<std::pair<std::string, std::string>> mHiddenArguments;
};

extern Settings gSettings;

// Keys whose values are secrets: never written to a log line in the clear.
bool isSecretSetting(const std::string& key);
