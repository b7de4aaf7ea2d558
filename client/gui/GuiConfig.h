#pragma once

#include <string>
#include <vector>

// The look of the HUD, the score table, the chat lines, the console, the loading screen and
// the main-menu background, read once at start-up from the HUD configuration file (setting
// "gui_config_file"). Every element is required; there are no built-in values. Positions are
// screen pixels (x to the right, y up from the bottom unless said otherwise), colours 0..1,
// times milliseconds unless said otherwise.
namespace GuiConfig {

// Reads the file; every failure ends the program with its error line.
void load();
// Reads the file at the path; on failure returns false with the error lines, the last of
// them the fatal one (values read before the failure stay set).
bool loadFile(const std::string& path, std::vector<std::string>& error);

extern std::string info_font; // font file of the HUD texts: pause and waiting texts, names over tanks
extern int info_font_size; // its point size
extern std::string info_icons_font; // font file of the numbers beside the HUD icons (kills, ammunition, hit points, armour)
extern int info_icons_font_size; // its point size
extern float info_str_r; // red of the "Pause" and waiting texts
extern float info_str_g; // green of the same
extern float info_str_b; // blue of the same
extern float info_str_key_r; // red of the line under the waiting text that names the key to press
extern float info_str_key_g; // green of the same
extern float info_str_key_b; // blue of the same
extern int info_str_pos_percentage; // height of the waiting text, in percent of the screen height measured from the top
extern int bonus_wx; // distance of the active-bonus icon column from the right screen edge
extern int bonus_y; // y of the first active-bonus icon
extern int bonus_dy; // y step from one active-bonus icon to the next
extern std::string kills_icon; // image file of the kills icon
extern int kills_wx; // distance of the kills icon and number from the right screen edge
extern int kills_y; // y of the kills icon
extern int kills_ty; // y of the kills number
extern float kills_r; // red of the kills number
extern float kills_g; // green of the kills number
extern float kills_b; // blue of the kills number
extern int weapon_wx; // distance of the weapon icon and ammunition text from the right screen edge
extern int weapon_y; // y of the weapon icon
extern int weapon_ty; // y of the ammunition text
extern float weapon_r; // red of the ammunition text
extern float weapon_g; // green of the ammunition text
extern float weapon_b; // blue of the ammunition text
extern float weapon_r_critical; // red of the ammunition text when ammunition is low
extern float weapon_g_critical; // green of the same
extern float weapon_b_critical; // blue of the same
extern float weapon_critical_ammo; // fraction of the projectile's `carry_max` at or below which ammunition counts as low
extern std::string lives_icon; // image file of the hit-point icon
extern int lives_wx; // distance of the hit-point icon and text from the right screen edge
extern int lives_y; // y of the hit-point icon
extern int lives_ty; // y of the hit-point text
extern float lives_r_ok; // red of the hit-point text at full hit points
extern float lives_g_ok; // green of the same
extern float lives_b_ok; // blue of the same
extern float lives_r_ko; // red of the hit-point text at zero hit points
extern float lives_g_ko; // green of the same
extern float lives_b_ko; // blue of the same
extern std::string armour_icon; // image file of the armour icon
extern int armour_wx; // distance of the armour icon and text from the right screen edge
extern int armour_y; // y of the armour icon
extern int armour_ty; // y of the armour text
extern float armour_min_r; // red of the armour text at zero armour
extern float armour_min_g; // green of the same
extern float armour_min_b; // blue of the same
extern float armour_max_r; // red of the armour text at full armour
extern float armour_max_g; // green of the same
extern float armour_max_b; // blue of the same
extern std::string radar_icon; // image file of the radar background
extern int radar_x; // x of the radar centre
extern int radar_y; // y of the radar centre
extern int radar_icon_radius; // radius in pixels of the radar disc
extern double radar_radius; // world distance that the radar disc covers
extern float radar_point_size; // size in pixels of a radar dot
extern double radar_tank_r; // red of tank dots
extern double radar_tank_g; // green of tank dots
extern double radar_tank_b; // blue of tank dots
extern double radar_bonus_r; // red of bonus-box dots
extern double radar_bonus_g; // green of bonus-box dots
extern double radar_bonus_b; // blue of bonus-box dots
extern double radar_projectile_r; // red of projectile dots
extern double radar_projectile_g; // green of projectile dots
extern double radar_projectile_b; // blue of projectile dots
extern double radar_other_r; // red of dots of any other entity
extern double radar_other_g; // green of the same
extern double radar_other_b; // blue of the same
extern float aim_point_size; // size in pixels of the trajectory preview points
extern double aim_r; // red of the trajectory preview
extern double aim_g; // green of the trajectory preview
extern double aim_b; // blue of the trajectory preview
extern double aim_dtime; // factor from one preview time sample to the next
extern double aim_max_time; // bound (seconds) of the preview time samples
extern double aim_stime; // first preview time sample (seconds)
extern std::string aim_gunsight_icon; // image file of the crosshair when the point under the cursor can be hit
extern std::string aim_gunsight_icon_out; // image file of the crosshair when it cannot
extern std::string aim_gunsight_icon_small; // read but not used
extern int pause_msg_dy; // height of the "Pause" text above the screen centre
extern std::string messages_font; // font file of the message and chat lines
extern int messages_font_size; // its point size
extern int messages_lines; // most message lines kept; also places the chat input line
extern int messages_top; // distance of the message block from the top screen edge
extern int messages_left; // distance of the message block from the left screen edge
extern int messages_max_time; // age in ms at which a message line is removed
extern int messages_fade_time; // age in ms at which a message line starts to fade
extern float messages_r; // red of the message lines
extern float messages_g; // green of the message lines
extern float messages_b; // blue of the message lines
extern float messages_edit_r; // red of the chat input line
extern float messages_edit_g; // green of the chat input line
extern float messages_edit_b; // blue of the chat input line
extern float tank_names_font_scale; // scale of the player names drawn over tanks
extern float tank_names_z; // height of those names above the tank position (world units)
extern int blood_maxhit; // upper clamp of the damage that the red flash shows
extern int blood_delay; // duration in ms of the red flash's fading
extern int blood_minhit; // lower clamp of the same damage
extern std::string blood_bighit_sound; // sample file played on a big hit
extern std::string blood_smallhit_sound; // sample file played on a small hit
extern std::string stats_header_font; // font file of the score-table header
extern std::string stats_data_font; // font file of the score-table rows
extern std::string stats_win_image; // image file of the score-table background
extern std::string stats_ready_image; // image file of the ready mark in the score table
extern int stats_ready_image_size; // size used to place the ready mark
extern int stats_header_font_size; // point size of the header font
extern int stats_data_font_size; // point size of the row font
extern float stats_header_font_r; // red of the header labels
extern float stats_header_font_g; // green of the header labels
extern float stats_header_font_b; // blue of the header labels
extern float stats_data_font_r; // red of the other players' rows
extern float stats_data_font_g; // green of the same
extern float stats_data_font_b; // blue of the same
extern float stats_self_font_r; // red of the local player's row
extern float stats_self_font_g; // green of the same
extern float stats_self_font_b; // blue of the same
extern float stats_odd_line_box_r; // red of the box behind rows 1, 3, 5 ...
extern float stats_odd_line_box_g; // green of the same
extern float stats_odd_line_box_b; // blue of the same
extern float stats_odd_line_box_a; // opacity of the same
extern float stats_even_line_box_r; // red of the box behind rows 2, 4, 6 ...
extern float stats_even_line_box_g; // green of the same
extern float stats_even_line_box_b; // blue of the same
extern float stats_even_line_box_a; // opacity of the same
extern int stats_win_vertical_percentage; // width of the score table in percent of the screen width
extern int stats_win_horizontal_percentage; // height of the score table in percent of the screen height
extern int stats_win_header_divider_percentage; // position of the header line in percent of the table height, from the table top
extern int stats_win_line_indent_percentage; // indent of the rows on each side in percent of the table width
extern int stats_win_name_col_percentage; // width of the name column in percent of the row width
extern int stats_win_score_col_percentage; // width of the score column, likewise
extern int stats_win_kills_col_percentage; // width of the kills column, likewise
extern int stats_win_deaths_col_percentage; // width of the deaths column, likewise
extern int stats_line_separation_width; // gap in pixels above each row
extern int stats_line_width; // height in pixels of a row
extern int fps_wx; // distance of the frames-per-second text from the right screen edge
extern int fps_hy; // distance of the frames-per-second text from the top screen edge
extern float fps_r; // red of the frames-per-second text
extern float fps_g; // green of the same
extern float fps_b; // blue of the same
extern int con_box_x; // horizontal inset of the console box
extern int con_box_dy; // vertical margin of the console box
extern float con_box_r; // red of the console box
extern float con_box_g; // green of the console box
extern float con_box_b; // blue of the console box
extern float con_box_a; // opacity of the console box
extern std::string con_font; // font file of the console text
extern int con_font_size; // its point size
extern int con_font_x; // left inset of the console text
extern int con_font_hy; // vertical inset of the console text
extern std::string con_errmsg_font; // font file of the console's error line shown over the screen
extern int con_errmsg_font_size; // its point size
extern float con_errmsg_r; // red of the error line
extern float con_errmsg_g; // green of the error line
extern float con_errmsg_b; // blue of the error line
extern int con_errmsg_max_time; // time in ms for which the error line shows
extern int con_errmsg_fade_time; // read but not used
extern std::string loading_font; // font file of the loading screen
extern int loading_font_size; // its point size
extern int ingame_autoshow_delay; // delay in ms after the local tank's death before the in-game menu opens by itself
extern std::string mmain_background; // image file of the main-menu background

// The end-condition box.
namespace conditions {
extern std::string position; // corner of the end-condition box: "right-top", "left-top", "left-bottom", "right-bottom", "center-bottom" or "center-top"; any other text places it as "right-top"
extern std::string namefont; // font file of the condition names
extern std::string valuefont; // font file of the condition values
extern int namesize; // point size of the name font
extern int valuesize; // point size of the value font
extern float name_r; // red of the condition names
extern float name_g; // green of the condition names
extern float name_b; // blue of the condition names
extern float value_r; // red of the condition values
extern float value_g; // green of the condition values
extern float value_b; // blue of the condition values
extern int width; // width of the box; values are right-aligned at its right edge
extern int border_space; // distance of the box from the screen edges
} // namespace conditions

} // namespace GuiConfig
