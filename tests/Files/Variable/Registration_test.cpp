// The built-in variables are registered in their fixed order (the order is the id), with the
// instance ones first and the can-set flag on exactly the writable ones.
#include "VariableTestKit.h"

#include <sstream>
#include <vector>

namespace {

// Names in registration order; a trailing '!' marks a read-only variable.
const char* const kInstanceNames =
    "x y xprevious yprevious xstart ystart hspeed vspeed direction speed friction gravity gravity_direction "
    "in_collision_tree! object_index! id! alarm solid visible managed! persistent depth "
    "bbox_left! bbox_right! bbox_top! bbox_bottom! "
    "sprite_index image_index image_single image_number! sprite_width! sprite_height! sprite_xoffset! "
    "sprite_yoffset! image_xscale image_yscale image_angle image_alpha image_blend image_speed mask_index "
    "path_index! path_position path_positionprevious path_speed path_scale path_orientation path_endaction "
    "timeline_index timeline_position timeline_speed timeline_running timeline_loop "
    "async_load! event_data! "
    "phy_rotation phy_position_x phy_position_y phy_angular_velocity phy_linear_velocity_x "
    "phy_linear_velocity_y phy_speed_x phy_speed_y phy_angular_damping phy_linear_damping phy_bullet "
    "phy_fixed_rotation phy_active phy_mass! phy_inertia! phy_com_x! phy_com_y! phy_speed! phy_dynamic! "
    "phy_kinematic! phy_sleeping! phy_position_xprevious! phy_position_yprevious! phy_collision_points! "
    "phy_collision_x! phy_collision_y! phy_col_normal_x! phy_col_normal_y! "
    "display_aa! delta_time! webgl_enabled! layer in_sequence! sequence_instance! drawn_by_sequence";

// These names follow the instance names, so a global's id is its position here plus the instance
// count. Adjacent literals are joined into one string, which is why each piece except the last
// ends in a space: without it the last name of one line and the first of the next would fuse, and
// every later id would be off by one.
const char* const kGlobalNames =
    "argument_relative! argument argument0 argument1 argument2 argument3 argument4 argument5 argument6 "
    "argument7 argument8 argument9 argument10 argument11 argument12 argument13 argument14 argument15 "
    "argument_count! debug_mode! pointer_invalid! pointer_null! undefined! NaN! infinity! room room_first! "
    "room_last! transition_kind transition_steps score lives health game_id! game_display_name! "
    "game_project_name! game_save_id! working_directory! temp_directory! program_directory! "
    "instance_count! instance_id! room_width room_height room_caption room_speed room_persistent "
    // room background colour and slots
    "background_color background_showcolor background_colour background_showcolour background_visible "
    "background_foreground background_index background_x background_y background_width! background_height! "
    "background_htiled background_vtiled background_xscale background_yscale background_hspeed "
    "background_vspeed background_blend background_alpha "
    // views
    "view_enabled view_current! view_visible view_xview view_yview view_wview view_hview view_xport "
    "view_yport view_wport view_hport view_angle view_hborder view_vborder view_hspeed view_vspeed "
    "view_object view_surface_id view_camera "
    // input to audio
    "mouse_x! mouse_y! mouse_button mouse_lastbutton keyboard_key keyboard_lastkey keyboard_lastchar "
    "keyboard_string cursor_sprite show_score show_lives show_health caption_score caption_lives "
    "caption_health fps! fps_real! current_time! current_year! current_month! current_day! "
    "current_weekday! current_hour! current_minute! current_second! event_type! event_number! "
    "event_object! event_action! error_occurred error_last application_surface! font_texture_page_size "
    "audio_bus_main! "
    // host platform, then rollback
    "os_type! os_device! os_version! os_browser! browser_width! rollback_current_frame! "
    "rollback_confirmed_frame! rollback_event_id! rollback_event_param! rollback_game_running! rollback_api_server!";

// Splits on runs of whitespace, so spacing in the tables does not matter and no empty word comes
// out. Callers rely on that when they look at the last character of a word.
std::vector<std::string> Split(const char* text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

} // namespace

TEST_F(BuiltinVariables, RegisteredInOrderWithTheirCanSetFlag)
{
    const std::vector<std::string> instance = Split(kInstanceNames);
    std::vector<std::string> all = instance;
    // Instance names go first, so that the position in the joined list is the expected id.
    for (const std::string& g : Split(kGlobalNames)) all.push_back(g);

    // The counts must agree before the loop, because it asks for a record at each expected
    // position. A variable added to the program has to be added to these tables at the same place.
    ASSERT_EQ(Variable_BuiltIn_Count(), int(all.size()));
    // This count is the boundary between the two groups: ids below it belong to instance
    // variables, the rest to globals.
    EXPECT_EQ(g_BuiltinInstanceVariableCount, int(instance.size()));
    for (size_t i = 0; i < all.size(); ++i) {
        // The mark is stripped before the names are compared. For example, position 13 holds
        // in_collision_tree!, so record 13 must be named in_collision_tree and have canSet false,
        // while gravity_direction at 12 must be writable.
        const bool readOnly = all[i].back() == '!';
        const std::string name = readOnly ? all[i].substr(0, all[i].size() - 1) : all[i];
        const BuiltinVariable* record = Variable_BuiltIn_Record(int32_t(i));
        ASSERT_NE(record, nullptr);
        // The message gives the id because one inserted or missing name shifts all that follow;
        // the first failing id shows where the order broke.
        EXPECT_EQ(record->name, name) << "id " << i;
        EXPECT_EQ(record->canSet, !readOnly) << name;
        // Read-only variables need a getter as well, so this holds for both kinds.
        EXPECT_EQ(record->getter != nullptr, true) << name;
    }
}

TEST_F(BuiltinVariables, AliasesShareOneGetterAndSetter)
{
    // Each spelling has its own id and record, so sharing is checked on the function pointers.
    // Were they to differ, a value written under one spelling could be handled differently when
    // read under the other.
    const struct { const char* a; const char* b; } aliases[] = {
        {"background_color", "background_colour"},
        {"background_showcolor", "background_showcolour"},
    };
    for (const auto& pair : aliases) {
        const BuiltinVariable* a = Variable_BuiltIn_Record(Id(pair.a));
        const BuiltinVariable* b = Variable_BuiltIn_Record(Id(pair.b));
        EXPECT_EQ(a->getter, b->getter) << pair.a;
        EXPECT_EQ(a->setter, b->setter) << pair.a;
    }
}

TEST_F(BuiltinVariables, WritingReadOnlyRaisesWithItsName)
{
    // The names mix instance and global variables and all are written with a null self. A writable
    // instance variable such as x accepts such a write silently, so the failure here comes from
    // the variable being read-only and not from the missing instance.
    for (const char* name : {"bbox_left", "object_index", "instance_count", "view_current", "rollback_event_id"}) {
        EXPECT_FALSE(Set(nullptr, name, RValue(1.0))) << name;
        // The newline is part of the message, and std::string makes this a comparison of text
        // instead of pointers.
        EXPECT_EQ(std::string(Error_LastMessage()), std::string("unable to set built in variable ") + name + "\n");
    }
}
