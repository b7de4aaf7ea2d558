/*
 * Holds the table of values the client's settings may take and judges values against it. A single
 * value is checked on its own before a caller stores it, while the correction pass runs the common
 * and the client's ranges together over the settings store. A key in neither table is judged by
 * the type that its built-in default converts to.
 */
#include "client/app/ClientSettings.h"

#include "client/app/VideoScreen.h"
#include "foundation/Log.h"
#include "foundation/Settings.h"

#include <algorithm>

const std::vector<SettingRange>& clientSettingRanges()
{
    using Kind = SettingRange::Kind;
    static const std::vector<SettingRange> ranges = {
        // The view.
        {"fovx", Kind::Real, 1.0, 179.0},
        {"bpp", Kind::Integer, 8, 32},
        {"console_lines", Kind::Integer, 1, 200},
        {"fullscreen", Kind::Bool, 0, 0},
        {"double_buffering", Kind::Bool, 0, 0},
        {"show_fps", Kind::Bool, 0, 0},
        {"log_in_console", Kind::Bool, 0, 0},
        {"auto_ingame_menu", Kind::Bool, 0, 0},
        {"explosions_skip_on_slow_cpu", Kind::Bool, 0, 0},
        // The sound: volumes run from 0 to 128, the listener's gain from silent to full.
        {"enable_sound", Kind::Bool, 0, 0},
        {"enable_music", Kind::Bool, 0, 0},
        {"enable_samples", Kind::Bool, 0, 0},
        {"3dsound_enable", Kind::Bool, 0, 0},
        {"samples_volume", Kind::Integer, 0, 128},
        {"music_volume", Kind::Integer, 0, 128},
        {"3dsound_global_gain", Kind::Real, 0.0, 1.0},
        // The mouse.
        {"invert_mouse", Kind::Bool, 0, 0},
        // The timing.
        {"explosions_min_delay", Kind::Integer, 0, 1000},
        {"game_speed_multiplicator", Kind::Real, 0.01, 100.0},
        {"connect_try_sleep", Kind::Integer, 0, 10000},
        {"connect_try_cnt", Kind::Integer, 1, 1000},
        {"update_server_list_delay", Kind::Integer, 100, 600000},
        {"tmp_network_connect_port", Kind::Integer, 1, 65535},
    };
    return ranges;
}

bool settingValueSuits(const std::string& key, const std::string& value)
{
    // A resolution is two numbers in one word, which a range cannot describe. The parsed sizes are
    // dropped here; only the success counts.
    if (key == "resolution") {
        int width = 0;
        int height = 0;
        return parseResolution(value, width, height);
    }
    if (const SettingRange* range = findRange(clientSettingRanges(), key))
        return valueInRange(*range, value);
    if (const SettingRange* range = findRange(commonSettingRanges(), key))
        return valueInRange(*range, value);
    const auto& defaults = Settings::defaults();
    const auto entry = std::find_if(defaults.begin(), defaults.end(), [&key](const auto& item) {
        return item.first == key;
    });
    // Without a built-in default there is no type to hold the value to, so any text passes.
    if (entry == defaults.end())
        return true;
    // The default's text decides the type, integers first because "5" would convert as a real too.
    // A default of "5" thus refuses "2.5", while a default of "0.5" accepts it.
    long integer = 0;
    double real = 0.0;
    bool flag = false;
    if (try_get_long(entry->second, integer))
        return try_get_long(value, integer);
    if (try_get_double(entry->second, real))
        return try_get_double(value, real);
    if (try_get_bool(entry->second, flag))
        return try_get_bool(value, flag);
    return true;
}

void correctClientSettings()
{
    // A copy, because the client's ranges are appended to it and the common list must stay as it
    // is.
    std::vector<SettingRange> ranges = commonSettingRanges();
    ranges.insert(ranges.end(), clientSettingRanges().begin(), clientSettingRanges().end());
    for (const std::string& correction : correctSettings(ranges))
        gLog.warning() << correction << std::endl;
}
