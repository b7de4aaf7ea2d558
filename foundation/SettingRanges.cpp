/*
 * Checks setting texts against typed ranges and puts built-in defaults in place of the values that
 * fail. correctSettings walks a range table, reads the current text from gSettings, tests it with
 * the same converters the typed getters rely on, and writes the default back on failure. It sees
 * the values present at the time of the call, so it belongs after the settings file and command
 * line are read and before the typed getters are used.
 */
#include "foundation/SettingRanges.h"

#include "foundation/Settings.h"
#include "foundation/TextSanitizer.h"

#include <cmath>
#include <limits>
#include <sstream>

namespace {

const size_t kMaxQuotedValue = 200;

// A number is compared only after its conversion succeeded; the bounds themselves are allowed
// values.
bool acceptable(const SettingRange& range, const std::string& value)
{
    switch (range.kind) {
    case SettingRange::Kind::Bool: {
        bool flag = false;
        return try_get_bool(value, flag);
    }
    case SettingRange::Kind::Integer: {
        long number = 0;
        // try_get_long accepts 32-bit values only, and a double holds those exactly, so the
        // comparison with the bounds loses nothing.
        return try_get_long(value, number) && number >= range.minimum && number <= range.maximum;
    }
    case SettingRange::Kind::Real: {
        double number = 0.0;
        // strtod also converts words such as "inf" and "nan", so a successful conversion does not
        // yet mean a usable number.
        return try_get_double(value, number) && std::isfinite(number) && number >= range.minimum
            && number <= range.maximum;
    }
    }
    return false;
}

std::string describe(const SettingRange& range)
{
    std::ostringstream text;
    switch (range.kind) {
    case SettingRange::Kind::Bool:
        return "one of 1 true yes on 0 false no off";
    case SettingRange::Kind::Integer:
        // Printed as a double, 2147483647 would come out as 2.14748e+09 at the stream's default
        // precision.
        text << "an integer from " << static_cast<long long>(range.minimum) << " to "
             << static_cast<long long>(range.maximum);
        return text.str();
    case SettingRange::Kind::Real:
        text << "a number from " << range.minimum << " to " << range.maximum;
        return text.str();
    }
    return std::string();
}

// Returns an empty string when the defaults do not list the key.
std::string builtInDefault(const std::string& key)
{
    for (const auto& entry : Settings::defaults()) {
        if (entry.first == key)
            return entry.second;
    }
    return std::string();
}

} // namespace

bool valueInRange(const SettingRange& range, const std::string& value)
{
    return acceptable(range, value);
}

const SettingRange* findRange(const std::vector<SettingRange>& ranges, const std::string& key)
{
    for (const SettingRange& range : ranges) {
        if (key == range.key)
            return &range;
    }
    return nullptr;
}

std::vector<std::string> correctSettings(const std::vector<SettingRange>& ranges)
{
    std::vector<std::string> warnings;
    for (const SettingRange& range : ranges) {
        // getString treats a missing key as fatal, so absent settings are passed over first.
        if (!gSettings.exists(range.key))
            continue;
        const std::string value = gSettings.getString(range.key);
        if (acceptable(range, value))
            continue;
        const std::string fallback = builtInDefault(range.key);
        // The default is stored as it stands, without being checked against the range.
        gSettings.set(range.key, fallback);
        warnings.push_back(std::string("Setting ") + range.key + " has the value '"
                           + sanitizeText(value, kMaxQuotedValue) + "', which is not " + describe(range)
                           + "; using the default " + fallback);
    }
    return warnings;
}

const std::vector<SettingRange>& commonSettingRanges()
{
    using Kind = SettingRange::Kind;
    // A double represents both 32-bit limits exactly: -2147483647 - 1 gives the lowest value,
    // -2147483648. log_level therefore accepts any 32-bit integer.
    const double anyInteger = std::numeric_limits<int32_t>::max();
    static const std::vector<SettingRange> ranges = {
        {"log_level", Kind::Integer, -anyInteger - 1, anyInteger},
        {"engine_mindelay", Kind::Integer, 0, 1000},
    };
    // The table is built on the first call and lives until the program ends, so pointers from
    // findRange into it stay valid.
    return ranges;
}
