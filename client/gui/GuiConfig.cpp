/*
 * Reads the GUI's settings from an XML file into global variables that the rest of the client uses
 * directly. The table kElements links each element name to its variable and type; loadFile walks
 * it in order, elementText finds the text and store converts and writes it. There are no built-in
 * defaults, so each element in the table must be in the file. The first missing or unreadable one
 * stops the reading, and load then ends the program with the message. load has to run before the
 * variables are used.
 */
#include "client/gui/GuiConfig.h"

#include "foundation/DataFiles.h"
#include "foundation/Log.h"
#include "foundation/Settings.h"

#include <tinyxml.h>

#include <variant>
#include <vector>

namespace GuiConfig {

// These variables have static storage, so until a load has stored something the numbers are 0 and
// the texts are empty. Code that reads them too early gets those values and no error. A new
// setting needs a variable here, a declaration in the header, a row in kElements and an element in
// the file.
std::string info_font;
int info_font_size;
std::string info_icons_font;
int info_icons_font_size;
// The float variables get their value from a double that store parses and then narrows.
float info_str_r;
float info_str_g;
float info_str_b;
float info_str_key_r;
float info_str_key_g;
float info_str_key_b;
int info_str_pos_percentage;
int bonus_wx;
int bonus_y;
int bonus_dy;
std::string kills_icon;
int kills_wx;
int kills_y;
int kills_ty;
float kills_r;
float kills_g;
float kills_b;
int weapon_wx;
int weapon_y;
int weapon_ty;
float weapon_r;
float weapon_g;
float weapon_b;
float weapon_r_critical;
float weapon_g_critical;
float weapon_b_critical;
// A float although it stands next to int positions, so a fraction in the file is kept; its row in
// the table has to say kFloat.
float weapon_critical_ammo;
std::string lives_icon;
int lives_wx;
int lives_y;
int lives_ty;
float lives_r_ok;
float lives_g_ok;
float lives_b_ok;
float lives_r_ko;
float lives_g_ko;
float lives_b_ko;
std::string armour_icon;
int armour_wx;
int armour_y;
int armour_ty;
float armour_min_r;
float armour_min_g;
float armour_min_b;
float armour_max_r;
float armour_max_g;
float armour_max_b;
std::string radar_icon;
int radar_x;
int radar_y;
int radar_icon_radius;
// A double, while radar_icon_radius above is an int and radar_point_size below is a float. The
// three rows therefore have three different kinds.
double radar_radius;
float radar_point_size;
// These twelve are doubles, unlike the floats of the kills, weapon, lives and armour groups, so
// their rows say kDouble. Changing the type of one means changing its row as well.
double radar_tank_r;
double radar_tank_g;
double radar_tank_b;
double radar_bonus_r;
double radar_bonus_g;
double radar_bonus_b;
double radar_projectile_r;
double radar_projectile_g;
double radar_projectile_b;
double radar_other_r;
double radar_other_g;
double radar_other_b;
// A float in front of a run of doubles; its row is kFloat and those of aim_r to aim_stime are
// kDouble.
float aim_point_size;
double aim_r;
double aim_g;
double aim_b;
double aim_dtime;
double aim_max_time;
double aim_stime;
std::string aim_gunsight_icon;
std::string aim_gunsight_icon_out;
std::string aim_gunsight_icon_small;
int pause_msg_dy;
std::string messages_font;
int messages_font_size;
int messages_lines;
int messages_top;
int messages_left;
// These two are ints, unlike aim_max_time and its neighbours, which are doubles.
int messages_max_time;
int messages_fade_time;
float messages_r;
float messages_g;
float messages_b;
float messages_edit_r;
float messages_edit_g;
float messages_edit_b;
float tank_names_font_scale;
float tank_names_z;
int blood_maxhit;
int blood_delay;
int blood_minhit;
std::string blood_bighit_sound;
std::string blood_smallhit_sound;
std::string stats_header_font;
std::string stats_data_font;
std::string stats_win_image;
std::string stats_ready_image;
int stats_ready_image_size;
int stats_header_font_size;
int stats_data_font_size;
float stats_header_font_r;
float stats_header_font_g;
float stats_header_font_b;
float stats_data_font_r;
float stats_data_font_g;
float stats_data_font_b;
float stats_self_font_r;
float stats_self_font_g;
float stats_self_font_b;
float stats_odd_line_box_r;
float stats_odd_line_box_g;
float stats_odd_line_box_b;
float stats_odd_line_box_a;
float stats_even_line_box_r;
float stats_even_line_box_g;
float stats_even_line_box_b;
float stats_even_line_box_a;
int stats_win_vertical_percentage;
int stats_win_horizontal_percentage;
int stats_win_header_divider_percentage;
int stats_win_line_indent_percentage;
int stats_win_name_col_percentage;
int stats_win_score_col_percentage;
int stats_win_kills_col_percentage;
int stats_win_deaths_col_percentage;
int stats_line_separation_width;
int stats_line_width;
int fps_wx;
int fps_hy;
float fps_r;
float fps_g;
float fps_b;
int con_box_x;
int con_box_dy;
float con_box_r;
float con_box_g;
float con_box_b;
float con_box_a;
std::string con_font;
int con_font_size;
int con_font_x;
int con_font_hy;
std::string con_errmsg_font;
int con_errmsg_font_size;
float con_errmsg_r;
float con_errmsg_g;
float con_errmsg_b;
int con_errmsg_max_time;
int con_errmsg_fade_time;
// VideoScreen::showLoadingScreen reads this font and its size inside init, so the configuration
// must be loaded before the window is opened.
std::string loading_font;
int loading_font_size;
int ingame_autoshow_delay;
std::string mmain_background;

namespace conditions {
// Filled from the children of the file's conditions element and not from the root's. Their names
// in the file are as short as here, for instance width, and the namespace keeps them apart from
// the other globals.
std::string position;
std::string namefont;
std::string valuefont;
int namesize;
int valuesize;
float name_r;
float name_g;
float name_b;
float value_r;
float value_g;
float value_b;
int width;
int border_space;
} // namespace conditions

namespace {

// Tells store how to convert the text and which pointer type to take out of the row's target:
// kText goes with std::string*, kInteger with int*, kFloat with float* and kDouble with double*.
enum Kind { kText, kInteger, kFloat, kDouble };

// One row of the table: where the element stands in the file, how its text is read and which
// variable receives it. The row only points to the variable and does not own it.
struct Element {
    const char* name;
    // True for an element under conditions, false for one directly under the root. It also decides
    // whether an error message puts "conditions." before the name.
    bool inConditions;
    Kind kind;
    // The pointer's type selects the alternative, and the compiler does not compare it with kind.
    // If the two disagree, std::get throws std::bad_variant_access when the row is stored, so a
    // wrong row shows up only at run time.
    std::variant<std::string*, int*, float*, double*> target;
};

// In the order they are read: the first missing one is the one reported.
const Element kElements[] = {
    {"info_font", false, kText, &info_font},
    {"info_font_size", false, kInteger, &info_font_size},
    {"info_icons_font", false, kText, &info_icons_font},
    {"info_icons_font_size", false, kInteger, &info_icons_font_size},
    {"info_str_r", false, kFloat, &info_str_r},
    {"info_str_g", false, kFloat, &info_str_g},
    {"info_str_b", false, kFloat, &info_str_b},
    {"info_str_key_r", false, kFloat, &info_str_key_r},
    {"info_str_key_g", false, kFloat, &info_str_key_g},
    {"info_str_key_b", false, kFloat, &info_str_key_b},
    {"info_str_pos_percentage", false, kInteger, &info_str_pos_percentage},
    {"bonus_wx", false, kInteger, &bonus_wx},
    {"bonus_y", false, kInteger, &bonus_y},
    {"bonus_dy", false, kInteger, &bonus_dy},
    {"kills_icon", false, kText, &kills_icon},
    {"kills_wx", false, kInteger, &kills_wx},
    {"kills_y", false, kInteger, &kills_y},
    {"kills_ty", false, kInteger, &kills_ty},
    {"kills_r", false, kFloat, &kills_r},
    {"kills_g", false, kFloat, &kills_g},
    {"kills_b", false, kFloat, &kills_b},
    {"weapon_wx", false, kInteger, &weapon_wx},
    {"weapon_y", false, kInteger, &weapon_y},
    {"weapon_ty", false, kInteger, &weapon_ty},
    {"weapon_r", false, kFloat, &weapon_r},
    {"weapon_g", false, kFloat, &weapon_g},
    {"weapon_b", false, kFloat, &weapon_b},
    {"weapon_r_critical", false, kFloat, &weapon_r_critical},
    {"weapon_g_critical", false, kFloat, &weapon_g_critical},
    {"weapon_b_critical", false, kFloat, &weapon_b_critical},
    {"weapon_critical_ammo", false, kFloat, &weapon_critical_ammo},
    {"lives_icon", false, kText, &lives_icon},
    {"lives_wx", false, kInteger, &lives_wx},
    {"lives_y", false, kInteger, &lives_y},
    {"lives_ty", false, kInteger, &lives_ty},
    {"lives_r_ok", false, kFloat, &lives_r_ok},
    {"lives_g_ok", false, kFloat, &lives_g_ok},
    {"lives_b_ok", false, kFloat, &lives_b_ok},
    {"lives_r_ko", false, kFloat, &lives_r_ko},
    {"lives_g_ko", false, kFloat, &lives_g_ko},
    {"lives_b_ko", false, kFloat, &lives_b_ko},
    {"armour_icon", false, kText, &armour_icon},
    {"armour_wx", false, kInteger, &armour_wx},
    {"armour_y", false, kInteger, &armour_y},
    {"armour_ty", false, kInteger, &armour_ty},
    {"armour_min_r", false, kFloat, &armour_min_r},
    {"armour_min_g", false, kFloat, &armour_min_g},
    {"armour_min_b", false, kFloat, &armour_min_b},
    {"armour_max_r", false, kFloat, &armour_max_r},
    {"armour_max_g", false, kFloat, &armour_max_g},
    {"armour_max_b", false, kFloat, &armour_max_b},
    {"radar_icon", false, kText, &radar_icon},
    {"radar_x", false, kInteger, &radar_x},
    {"radar_y", false, kInteger, &radar_y},
    {"radar_icon_radius", false, kInteger, &radar_icon_radius},
    {"radar_radius", false, kDouble, &radar_radius},
    {"radar_point_size", false, kFloat, &radar_point_size},
    {"radar_tank_r", false, kDouble, &radar_tank_r},
    {"radar_tank_g", false, kDouble, &radar_tank_g},
    {"radar_tank_b", false, kDouble, &radar_tank_b},
    {"radar_bonus_r", false, kDouble, &radar_bonus_r},
    {"radar_bonus_g", false, kDouble, &radar_bonus_g},
    {"radar_bonus_b", false, kDouble, &radar_bonus_b},
    {"radar_projectile_r", false, kDouble, &radar_projectile_r},
    {"radar_projectile_g", false, kDouble, &radar_projectile_g},
    {"radar_projectile_b", false, kDouble, &radar_projectile_b},
    {"radar_other_r", false, kDouble, &radar_other_r},
    {"radar_other_g", false, kDouble, &radar_other_g},
    {"radar_other_b", false, kDouble, &radar_other_b},
    {"aim_point_size", false, kFloat, &aim_point_size},
    {"aim_r", false, kDouble, &aim_r},
    {"aim_g", false, kDouble, &aim_g},
    {"aim_b", false, kDouble, &aim_b},
    {"aim_dtime", false, kDouble, &aim_dtime},
    {"aim_max_time", false, kDouble, &aim_max_time},
    {"aim_stime", false, kDouble, &aim_stime},
    {"aim_gunsight_icon", false, kText, &aim_gunsight_icon},
    {"aim_gunsight_icon_out", false, kText, &aim_gunsight_icon_out},
    {"aim_gunsight_icon_small", false, kText, &aim_gunsight_icon_small},
    {"pause_msg_dy", false, kInteger, &pause_msg_dy},
    {"messages_font", false, kText, &messages_font},
    {"messages_font_size", false, kInteger, &messages_font_size},
    {"messages_lines", false, kInteger, &messages_lines},
    {"messages_top", false, kInteger, &messages_top},
    {"messages_left", false, kInteger, &messages_left},
    {"messages_max_time", false, kInteger, &messages_max_time},
    {"messages_fade_time", false, kInteger, &messages_fade_time},
    {"messages_r", false, kFloat, &messages_r},
    {"messages_g", false, kFloat, &messages_g},
    {"messages_b", false, kFloat, &messages_b},
    {"messages_edit_r", false, kFloat, &messages_edit_r},
    {"messages_edit_g", false, kFloat, &messages_edit_g},
    {"messages_edit_b", false, kFloat, &messages_edit_b},
    {"tank_names_font_scale", false, kFloat, &tank_names_font_scale},
    {"tank_names_z", false, kFloat, &tank_names_z},
    {"blood_maxhit", false, kInteger, &blood_maxhit},
    {"blood_delay", false, kInteger, &blood_delay},
    {"blood_minhit", false, kInteger, &blood_minhit},
    {"blood_bighit_sound", false, kText, &blood_bighit_sound},
    {"blood_smallhit_sound", false, kText, &blood_smallhit_sound},
    {"stats_header_font", false, kText, &stats_header_font},
    {"stats_data_font", false, kText, &stats_data_font},
    {"stats_win_image", false, kText, &stats_win_image},
    {"stats_ready_image", false, kText, &stats_ready_image},
    {"stats_ready_image_size", false, kInteger, &stats_ready_image_size},
    {"stats_header_font_size", false, kInteger, &stats_header_font_size},
    {"stats_data_font_size", false, kInteger, &stats_data_font_size},
    {"stats_header_font_r", false, kFloat, &stats_header_font_r},
    {"stats_header_font_g", false, kFloat, &stats_header_font_g},
    {"stats_header_font_b", false, kFloat, &stats_header_font_b},
    {"stats_data_font_r", false, kFloat, &stats_data_font_r},
    {"stats_data_font_g", false, kFloat, &stats_data_font_g},
    {"stats_data_font_b", false, kFloat, &stats_data_font_b},
    {"stats_self_font_r", false, kFloat, &stats_self_font_r},
    {"stats_self_font_g", false, kFloat, &stats_self_font_g},
    {"stats_self_font_b", false, kFloat, &stats_self_font_b},
    {"stats_odd_line_box_r", false, kFloat, &stats_odd_line_box_r},
    {"stats_odd_line_box_g", false, kFloat, &stats_odd_line_box_g},
    {"stats_odd_line_box_b", false, kFloat, &stats_odd_line_box_b},
    {"stats_odd_line_box_a", false, kFloat, &stats_odd_line_box_a},
    {"stats_even_line_box_r", false, kFloat, &stats_even_line_box_r},
    {"stats_even_line_box_g", false, kFloat, &stats_even_line_box_g},
    {"stats_even_line_box_b", false, kFloat, &stats_even_line_box_b},
    {"stats_even_line_box_a", false, kFloat, &stats_even_line_box_a},
    {"stats_win_vertical_percentage", false, kInteger, &stats_win_vertical_percentage},
    {"stats_win_horizontal_percentage", false, kInteger, &stats_win_horizontal_percentage},
    {"stats_win_header_divider_percentage", false, kInteger, &stats_win_header_divider_percentage},
    {"stats_win_line_indent_percentage", false, kInteger, &stats_win_line_indent_percentage},
    {"stats_win_name_col_percentage", false, kInteger, &stats_win_name_col_percentage},
    {"stats_win_score_col_percentage", false, kInteger, &stats_win_score_col_percentage},
    {"stats_win_kills_col_percentage", false, kInteger, &stats_win_kills_col_percentage},
    {"stats_win_deaths_col_percentage", false, kInteger, &stats_win_deaths_col_percentage},
    {"stats_line_separation_width", false, kInteger, &stats_line_separation_width},
    {"stats_line_width", false, kInteger, &stats_line_width},
    {"fps_wx", false, kInteger, &fps_wx},
    {"fps_hy", false, kInteger, &fps_hy},
    {"fps_r", false, kFloat, &fps_r},
    {"fps_g", false, kFloat, &fps_g},
    {"fps_b", false, kFloat, &fps_b},
    {"con_box_x", false, kInteger, &con_box_x},
    {"con_box_dy", false, kInteger, &con_box_dy},
    {"con_box_r", false, kFloat, &con_box_r},
    {"con_box_g", false, kFloat, &con_box_g},
    {"con_box_b", false, kFloat, &con_box_b},
    {"con_box_a", false, kFloat, &con_box_a},
    {"con_font", false, kText, &con_font},
    {"con_font_size", false, kInteger, &con_font_size},
    {"con_font_x", false, kInteger, &con_font_x},
    {"con_font_hy", false, kInteger, &con_font_hy},
    {"con_errmsg_font", false, kText, &con_errmsg_font},
    {"con_errmsg_font_size", false, kInteger, &con_errmsg_font_size},
    {"con_errmsg_r", false, kFloat, &con_errmsg_r},
    {"con_errmsg_g", false, kFloat, &con_errmsg_g},
    {"con_errmsg_b", false, kFloat, &con_errmsg_b},
    {"con_errmsg_max_time", false, kInteger, &con_errmsg_max_time},
    {"con_errmsg_fade_time", false, kInteger, &con_errmsg_fade_time},
    {"loading_font", false, kText, &loading_font},
    {"loading_font_size", false, kInteger, &loading_font_size},
    {"ingame_autoshow_delay", false, kInteger, &ingame_autoshow_delay},
    {"mmain_background", false, kText, &mmain_background},
    {"position", true, kText, &conditions::position},
    {"namefont", true, kText, &conditions::namefont},
    {"valuefont", true, kText, &conditions::valuefont},
    {"namesize", true, kInteger, &conditions::namesize},
    {"valuesize", true, kInteger, &conditions::valuesize},
    {"name_r", true, kFloat, &conditions::name_r},
    {"name_g", true, kFloat, &conditions::name_g},
    {"name_b", true, kFloat, &conditions::name_b},
    {"value_r", true, kFloat, &conditions::value_r},
    {"value_g", true, kFloat, &conditions::value_g},
    {"value_b", true, kFloat, &conditions::value_b},
    {"width", true, kInteger, &conditions::width},
    {"border_space", true, kInteger, &conditions::border_space},
};

// The text of the first child element of the name; null when it is missing or its first
// child is not text.
const char* elementText(const TiXmlElement* parent, const char* name)
{
    // Without a conditions element the parent is null. The first row that needs it is position, so
    // the error then names conditions.position.
    if (!parent)
        return nullptr;
    const TiXmlElement* const element = parent->FirstChildElement(name);
    if (!element)
        return nullptr;
    const TiXmlNode* const first = element->FirstChild();
    // An empty element has no child, so an empty text counts as missing and cannot be used to
    // leave a setting blank. An element that begins with a comment or another element is refused
    // in the same way, even if text follows.
    if (!first || !first->ToText())
        return nullptr;
    // The characters belong to the TinyXML document and are valid only while it lives. In loadFile
    // the document outlives the loop, and store receives a std::string copy.
    return first->Value();
}

// Writes through the row's pointer only after the text has been converted, so on failure the
// variable keeps its old value. The failure replaces error with two lines, the detail first and
// the general message last; load logs the first and ends the program with the second.
bool store(const Element& element, const std::string& text, std::vector<std::string>& error)
{
    switch (element.kind) {
    // A text is taken exactly as it stands, so this kind cannot fail.
    case kText:
        *std::get<std::string*>(element.target) = text;
        return true;
    case kInteger: {
        long value = 0;
        if (!try_get_long(text, value)) {
            // If the text abc is refused, the lines are "get_long Unable to convert abc into
            // long!" and "get_int Conversion MUST be OK".
            error = {"get_long Unable to convert " + text + " into long!", "get_int Conversion MUST be OK"};
            return false;
        }
        *std::get<int*>(element.target) = static_cast<int>(value);
        return true;
    }
    // Both kinds share the parsing and its messages, so a refused kDouble row is also reported as
    // a float. They differ only in what is stored: 0.1 becomes the nearest float, about
    // 0.1000000015, or stays at double precision.
    case kFloat:
    case kDouble: {
        double value = 0.0;
        if (!try_get_double(text, value)) {
            error = {"get_float Unable to convert " + text + " into float!", "get_float Conversion MUST be OK"};
            return false;
        }
        if (element.kind == kFloat)
            *std::get<float*>(element.target) = static_cast<float>(value);
        else
            *std::get<double*>(element.target) = value;
        return true;
    }
    }
    // Not reached with the four kinds, as each case above returns; it gives the function a result
    // on every path.
    return false;
}

} // namespace

// Stores the values one by one in table order and stops at the first failure. The variables of
// earlier rows then already hold the file's values while the later ones keep what they had, so a
// false result leaves a mixture that should not be used. On success error is not touched.
bool loadFile(const std::string& path, std::vector<std::string>& error)
{
    TiXmlDocument document;
    if (!document.LoadFile(path.c_str())) {
        error = {"Unable to load " + path + " Probably file not exist or isn't a valid XML file"};
        return false;
    }
    const TiXmlElement* const root = document.RootElement();
    // The null test comes first, so Value is not called on a document without a root element. The
    // name is compared exactly, capitals included.
    if (!root || std::string(root->Value()) != "guiconf") {
        error = {"There is no root element guiconf in file " + path};
        return false;
    }
    // May be null; elementText accepts that and reports the element as missing.
    const TiXmlElement* const group = root->FirstChildElement("conditions");
    for (const Element& element : kElements) {
        const char* const text = elementText(element.inConditions ? group : root, element.name);
        if (!text) {
            // The prefix shows on which level to look: a missing width is reported as
            // conditions.width, a missing fps_wx as just fps_wx.
            const std::string name = element.inConditions ? std::string("conditions.") + element.name : element.name;
            error = {"Missing element " + name + " in file " + path};
            return false;
        }
        if (!store(element, text, error))
            return false;
    }
    return true;
}

// The loading used by the running client: unlike loadFile it does not report a failure to its
// caller but ends the program. The file's name comes from the setting gui_config_file, so the
// settings have to be read before this is called.
void load()
{
    const std::string path = locateFile(gSettings.getString("gui_config_file"));
    std::vector<std::string> error;
    if (loadFile(path, error))
        return;
    // Logs all lines but the last. With two lines i takes the value 0 only, and error[1] is left
    // for dieWithError; with one line the loop does not run. Writing i + 1 on the left avoids
    // size() - 1, which would wrap to a huge number for an empty vector.
    for (size_t i = 0; i + 1 < error.size(); ++i)
        gLog.error() << error[i] << std::endl;
    // back needs at least one line. The failures of loadFile put one there and those of the number
    // conversions in store put two, each before returning false.
    dieWithError(error.back());
}

} // namespace GuiConfig
