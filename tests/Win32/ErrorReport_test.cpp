// The runtime error report with the host and the game's names installed: its wording for each
// place a script runs in, and the "Code Error" dialog's answers on the headless host.
#include "Files/Code/Code_Console.h"
#include "Files/Code/Code_Error.h"
#include "Files/Run/Run_Context.h"
#include "Win32/Win32_Host.h"

#include <gtest/gtest.h>

#include <string>

TEST(ErrorReport, ObjectEventWording)
{
    EventContext.eventType = 3;
    EventContext.eventNumber = 0;
    EventContext.objectIndex = 0;
    // The stored action index counts from 0 and the report from 1, so index 0 reads "action number
    // 1".
    EventContext.actionIndex = 0;
    const std::string text = ErrorReport_Compose("Variable not set");
    // The names come from the same lookups, so this fixes the wording around them, not the names.
    const std::string expected = std::string("ERROR in\naction number 1\nof ") + Event_NameForError(3, 0) +
                                 "\nfor object " + Object_Name(0) + ":\n\n\nVariable not set";
    EXPECT_EQ(text, expected);
}

TEST(ErrorReport, ContextWordings)
{
    EventContext.eventType = kEventType_RoomCreation;
    // Unlike the object event's text, this one ends with a line break after the message.
    EXPECT_EQ(ErrorReport_Compose("m"), std::string("FATAL ERROR in Room Creation Code for room ") +
                                            Room_Name(-1) + "\n\n\nm\n");
    EventContext.eventType = kEventType_TimelineMoment;
    EventContext.eventNumber = 7;
    EventContext.actionIndex = 2;
    // Action index 2 reads as 3, while moment 7 is printed unchanged, directly after "step".
    EXPECT_EQ(ErrorReport_Compose("m"), std::string("ERROR in\naction number 3\nat time step7\nof time line ") +
                                            TimeLine_Name(-1) + ":\n\n\nm");
    EventContext.eventType = kEventType_None;
    // A null message adds no text: the heading, a blank shader name and the line breaks remain.
    EXPECT_EQ(ErrorReport_Compose(nullptr), "FATAL ERROR in Vertex Shader compilation\n\nShaderName: \n\n\n\n");
}

TEST(ErrorReport, BeforeLoadingTheReportIsShownAndRecordedAsLastError)
{
    Headless = true;
    EventContext.eventType = 0;
    RaiseRuntimeError("bad %d", 5);
    EXPECT_TRUE(Error_Occurred());
    // The arguments are filled in before the report is composed, and the search skips the heading
    // in front.
    EXPECT_NE(std::string(Error_LastText()).find("\n\n\nbad 5\n"), std::string::npos);
    EXPECT_TRUE(Error_Aborting());
    EXPECT_EQ(NewRoom, kNewRoom_Abort);
    EXPECT_TRUE(Window_QuitPosted());
}

TEST(ErrorReport, IgnoreLeavesTheGameRunningAbortEndsIt)
{
    ErrorDialog_SetHeadlessAnswer(0);
    ReportRuntimeError("first", false, false);
    // Answer 0 ignores: no abort is flagged and no room change is left pending.
    EXPECT_FALSE(Error_Aborting());
    EXPECT_EQ(NewRoom, kNewRoom_None);
    ErrorDialog_SetHeadlessAnswer(1);
    ReportRuntimeError("second", false, false);
    EXPECT_TRUE(Error_Aborting());
    // Once aborting, later reports do not replace the last error.
    const std::string last = Error_LastText();
    ReportRuntimeError("third", false, false);
    // The earlier text is held as a string copy, so contents are compared even if the report's
    // buffer were rewritten.
    EXPECT_EQ(Error_LastText(), last);
}
