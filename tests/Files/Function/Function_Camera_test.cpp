// The camera and view built-ins through the built-in table.
#include "BuiltinCallKit.h"

#include "Files/Graphics/Graphics_Camera.h"
#include "Files/Run/Room_Class.h"
#include "Files/Run/Run_Context.h"
#include "Win32/Startup_Builtins.h"

#include <gtest/gtest.h>

namespace {

// Each test calls the camera and view built-ins by name, then compares their answers with the C++
// state behind them. That state is global: the built-in table, the last error message,
// g_CameraManager and Run_CurrentRoom. SetUp therefore clears the message, and TearDown drops the
// cameras and the room pointer, so that no test starts from what another left.
class CameraBuiltins : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The table outlives a single test, so the group is registered only while the table is
        // still empty; later tests in the same process find it filled.
        if (BuiltinTable_Count() == 0) InitFunctions_Camera();
        Error_ClearLast();
    }
    void TearDown() override
    {
        g_CameraManager.DestroyAll();
        // The view test points this at a CRoom on its own stack, which is gone once the test body
        // has returned; the next test must not start with that pointer.
        Run_CurrentRoom = nullptr;
    }
    static Result Call(const char* name, std::vector<Arg> args = {}) { return CallBuiltin(name, std::move(args)); }
    static double Real(const char* name, std::vector<Arg> args = {}) { return Call(name, std::move(args)).Real(); }
    // A null message becomes an empty string, because building a std::string from a null pointer
    // is undefined.
    static std::string LastError() { return Error_LastMessage() ? Error_LastMessage() : ""; }
    // A result that is not an array gives an empty vector, so a comparison with sixteen expected
    // floats fails instead of reading through a wrong union member. The reals are narrowed to
    // float to compare exactly with Matrix44 elements.
    static std::vector<float> Elements(const Result& r)
    {
        std::vector<float> out;
        if (r.Kind() != RVK_ARRAY) return out;
        for (int i = 0; i < r.v.arr->Length(); ++i) out.push_back(float(r.v.arr->ElementAt(i)->real));
        return out;
    }
    static std::vector<float> Elements(const Matrix44& m) { return std::vector<float>(m.m, m.m + 16); }
};

TEST_F(CameraBuiltins, CreateViewDefaultsAndGetters)
{
    const int cam = int(Real("camera_create_view", {10, 20, 400, 320}));
    ASSERT_GE(cam, 0);
    // The first four rows return what was passed; the rest show what omitted arguments become: 0
    // for the angle and borders, -1 for the target, speeds and scripts.
    const struct {
        const char* getter;
        double expected;
    } rows[] = {
        {"camera_get_view_x", 10},          {"camera_get_view_y", 20},          {"camera_get_view_width", 400},
        {"camera_get_view_height", 320},    {"camera_get_view_angle", 0},       {"camera_get_view_target", -1},
        {"camera_get_view_speed_x", -1},    {"camera_get_view_speed_y", -1},    {"camera_get_view_border_x", 0},
        {"camera_get_view_border_y", 0},    {"camera_get_update_script", -1},   {"camera_get_begin_script", -1},
        {"camera_get_end_script", -1},
    };
    for (const auto& row : rows) EXPECT_EQ(Real(row.getter, {cam}), row.expected) << row.getter;
    // With all ten arguments given, the checks below pick out the fifth (45, the angle), the sixth
    // (100007, the target) and the tenth (6, the vertical border).
    const int full = int(Real("camera_create_view", {0, 0, 100, 100, 45, 100007, 3, 4, 5, 6}));
    EXPECT_EQ(Real("camera_get_view_angle", {full}), 45);
    EXPECT_EQ(Real("camera_get_view_border_y", {full}), 6);
    const Result target = Call("camera_get_view_target", {full});
    EXPECT_EQ(target.Kind(), RVK_REF);                      // a reference, even for an object index
    EXPECT_EQ(target.v.i32, 100007);

    EXPECT_EQ(Real("camera_destroy", {cam}), -1);
    EXPECT_EQ(Real("camera_get_view_x", {cam}), -1);        // gone
    // The message was cleared in SetUp, so this covers the whole test: asking a destroyed camera
    // for its x answers -1 without reporting an error.
    EXPECT_EQ(LastError(), "");
}

TEST_F(CameraBuiltins, CountErrorsNameTheBuiltin)
{
    // The wording depends on the rule that was broken: a fixed count, no arguments at all, or a
    // minimum. Too few and too many share the text for a fixed count.
    const struct {
        const char* name;
        std::vector<Arg> args;
        const char* error;
    } rows[] = {
        {"camera_apply", {}, "camera_apply() - wrong number of arguments"},
        {"camera_get_view_x", {0, 1}, "camera_get_view_x() - wrong number of arguments"},
        {"camera_set_view_pos", {0, 1}, "camera_set_view_pos() - wrong number of arguments"},
        {"camera_create", {1}, "camera_create() - doesn't take any arguments"},
        {"camera_create_view", {1, 2, 3}, "camera_create_view() - must have at least 4 arguments"},
    };
    for (const auto& row : rows) {
        // Without this, a row that reported nothing could be judged by the message of the row
        // before it.
        Error_ClearLast();
        EXPECT_EQ(Real(row.name, row.args), -1) << row.name;
        EXPECT_EQ(LastError(), row.error);
    }
}

TEST_F(CameraBuiltins, MatricesFollowTheRectangleAndMatrixSettersCheckTheirArray)
{
    const int cam = int(Real("camera_create_view", {0, 0, 400, 320}));
    // Moving the camera from (0, 0) to (100, 50) must rebuild its matrices; the expected camera
    // below is given the moved rectangle directly and rebuilt by hand.
    Call("camera_set_view_pos", {cam, 100, 50});
    CCamera expected;
    expected.viewX = 100;
    expected.viewY = 50;
    expected.viewWidth = 400;
    expected.viewHeight = 320;
    expected.RebuildMatrices();
    EXPECT_EQ(Elements(Call("camera_get_view_mat", {cam})), Elements(expected.view));
    Matrix44 flip, flipped;
    Matrix_Identity(flip);
    // Element 5 is the second on the diagonal, so this matrix negates y. The projection getter
    // hands out the stored projection multiplied by it, while the view getter hands out its matrix
    // as it is.
    flip.m[5] = -1;
    Matrix_Multiply(flipped, expected.projection, flip);
    EXPECT_EQ(Elements(Call("camera_get_proj_mat", {cam})), Elements(flipped));

    const Arg fifteen = Arg::Array({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0});
    Call("camera_set_view_mat", {cam, fifteen});
    EXPECT_EQ(LastError(), "camera_set_view_mat() - must be 16 entries in array");
    // A plain number in place of the array gets a different message from an array of the wrong
    // length, so the message needs no clearing between the two calls.
    Call("camera_set_proj_mat", {cam, 3});
    EXPECT_EQ(LastError(), "camera_set_proj_mat() - array invalid (has it been created properly?)");
    // The refused setter must leave the old view matrix whole rather than copy the fifteen entries
    // it was given.
    EXPECT_EQ(Elements(Call("camera_get_view_mat", {cam})), Elements(expected.view));

    // An identity matrix with a translation in elements 12 to 14; the -7 in element 12 is enough
    // to recognise it below.
    const Arg shifted = Arg::Array({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -7, -9, 16000, 1});
    Error_ClearLast();
    Call("camera_set_view_mat", {cam, shifted});
    EXPECT_EQ(LastError(), "");
    EXPECT_EQ(Elements(Call("camera_get_view_mat", {cam}))[12], -7);
    Call("camera_set_view_speed", {cam, 2, 3});             // leaves the matrices alone
    EXPECT_EQ(Elements(Call("camera_get_view_mat", {cam}))[12], -7);
    // The angle is 0 already, so no value changes; the call alone rebuilds the matrices and
    // discards the one set by hand.
    Call("camera_set_view_angle", {cam, 0});                // the rectangle again
    EXPECT_EQ(Elements(Call("camera_get_view_mat", {cam})), Elements(expected.view));
}

TEST_F(CameraBuiltins, TargetsDefaultAndActiveCamera)
{
    const int cam = int(Real("camera_create"));
    Call("camera_set_view_target", {cam, -1});
    // Clearing the target gives back the plain number -1, whereas a target that is set comes back
    // as a reference.
    const Result none = Call("camera_get_view_target", {cam});
    EXPECT_EQ(none.Kind(), RVK_NUMBER);
    EXPECT_EQ(none.Real(), -1);
    EXPECT_EQ(Real("camera_get_default"), -1);
    Call("camera_set_default", {cam});
    EXPECT_EQ(Real("camera_get_default"), cam);
    Call("camera_set_default", {99});                       // no such camera: unchanged
    EXPECT_EQ(Real("camera_get_default"), cam);
    // The default and the active camera are separate settings: choosing a default does not make a
    // camera active.
    EXPECT_EQ(Real("camera_get_active"), -1);
    g_CameraManager.SetActiveCamera(cam);
    EXPECT_EQ(Real("camera_get_active"), cam);
    // This camera is both active and default here, and destroying it must reset both to -1.
    Call("camera_destroy", {cam});
    EXPECT_EQ(Real("camera_get_active"), -1);
    EXPECT_EQ(Real("camera_get_default"), -1);
    // The game's end forgets the default: the next game's camera of the same id is not it.
    const int again = int(Real("camera_create"));
    Call("camera_set_default", {again});
    Camera_Reset();
    // The id has to repeat for the next check to mean anything; with a new id the default could
    // differ simply by number.
    EXPECT_EQ(Real("camera_create"), again);
    EXPECT_EQ(Real("camera_get_default"), -1);
}

TEST_F(CameraBuiltins, ViewsAddressViewZeroOutsideTheirRangeAndRoundWhatTheyStore)
{
    // Without a current room the port getter answers -1 but the camera getter answers 0.
    EXPECT_EQ(Real("view_get_xport", {0}), -1);             // no room
    EXPECT_EQ(Real("view_get_camera", {0}), 0);
    Call("view_set_xport", {0, 5});                         // no room: nothing
    CRoom room;
    Run_CurrentRoom = &room;
    // Different numbers in views 0 and 3 show which view a getter really read: 9 and -1 fall back
    // to view 0, while 3 is used as given.
    room.views[0].xport = 17;
    room.views[3].hport = 99;
    EXPECT_EQ(Real("view_get_xport", {9}), 17);
    EXPECT_EQ(Real("view_get_xport", {-1}), 17);
    EXPECT_EQ(Real("view_get_hport", {3}), 99);
    // The value is rounded before it is tested against zero, with halves going to even: 0.5
    // becomes 0 and hides the view, 1.5 becomes 2 and shows it. A plain conversion to bool would
    // make 0.5 and 0.2 true.
    const struct {
        double value;
        bool visible;
    } flags[] = {{0.5, false}, {0.7, true}, {1.5, true}, {0.2, false}};
    for (const auto& f : flags) {
        Call("view_set_visible", {0, f.value});
        EXPECT_EQ(room.views[0].visible, f.visible) << f.value;
        EXPECT_EQ(Real("view_get_visible", {0}), f.visible ? 1 : 0);
    }
    Call("view_set_wport", {2, 2.5});                       // halves to even
    EXPECT_EQ(room.views[2].wport, 2);
    // Together with the 2.5 above this settles the rounding rule: truncation would give 3 here,
    // and rounding halves up would have given 3 there.
    Call("view_set_yport", {2, 3.5});
    EXPECT_EQ(room.views[2].yport, 4);
    // Setters share the fallback of the getters, so index 12 writes to view 0.
    Call("view_set_camera", {12, 4});
    EXPECT_EQ(room.views[0].cameraId, 4);
    Call("view_set_surface_id", {1, 6});
    EXPECT_EQ(Real("view_get_surface_id", {1}), 6);
}

} // namespace
