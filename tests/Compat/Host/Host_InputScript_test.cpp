// Input-script parsing: what each line becomes, and how bad lines are reported.
#include "Compat/Host/Host_InputScript.h"

#include <gtest/gtest.h>

namespace {

// Feeds script text to the parser and checks the two lists it returns: items, one per accepted
// event or answer line, and errors, one string per refused line. The first test compares a good
// script field by field. The others put a bad line between good ones, step the frame number
// backwards, and name a file that cannot be opened. A refused line costs its own item and nothing
// else, so one script can fill both lists.
TEST(InputScript, EachEventLineBecomesOneItem)
{
    const HostInputScript s = Host_ParseInputScript(
        "# a comment line\n"
        "\n"
        "frame 3 mousemove 34 -50   # trailing comment\n"
        "frame 3 ldown\n"
        "frame 4 rup 7 8\n"
        "frame 5 wheel -2\n"
        "frame 9 key down 0x25\n"
        "frame 9 key down left repeat\n"
        "frame 9 key up 13\n"
        "frame 9 key down 7\n"
        "frame 9 char \"K \\\"#\\\" \\u{e9}\\x41\"\n"
        "frame 10 size 640 480\n"
        "frame 10 move -5 6\n"
        "frame 11 focus lost\n"
        "frame 12 answer no\n"
        "frame 12 answer \"C:\\\\maps\\\\a.png\"\n"
        "frame 20 close",
        "t");
    // The streamed message is evaluated only when the assertion fails, so front() is not called on
    // an empty list.
    ASSERT_TRUE(s.errors.empty()) << s.errors.front();
    ASSERT_EQ(s.items.size(), 15u);

    // atPointer is true when a button line gives no coordinates, as in "ldown"; "rup 7 8" carries
    // its own place and leaves it false.
    struct Row { int64_t frame; HostEventKind kind; int x, y, button, delta, vk; bool repeat; bool atPointer; };
    // These rows match items 0 to 11; the two answers and the final close are checked after the
    // loop. "0x25" and the name "left" give the same code. A single digit names the digit key, so
    // "7" becomes '7' (55), while "13" is taken as the code 13.
    const Row rows[] = {
        {3, HostEventKind::MouseMove, 34, -50, 0, 0, 0, false, false},
        {3, HostEventKind::ButtonDown, 0, 0, 1, 0, 0, false, true},
        {4, HostEventKind::ButtonUp, 7, 8, 2, 0, 0, false, false},
        {5, HostEventKind::Wheel, 0, 0, 0, -2, 0, false, false},
        {9, HostEventKind::KeyDown, 0, 0, 0, 0, 0x25, false, false},
        {9, HostEventKind::KeyDown, 0, 0, 0, 0, 0x25, true, false},
        {9, HostEventKind::KeyUp, 0, 0, 0, 0, 13, false, false},
        {9, HostEventKind::KeyDown, 0, 0, 0, 0, '7', false, false},
        {9, HostEventKind::Text, 0, 0, 0, 0, 0, false, false},
        {10, HostEventKind::Size, 640, 480, 0, 0, 0, false, false},
        {10, HostEventKind::Move, -5, 6, 0, 0, 0, false, false},
        {11, HostEventKind::FocusLost, 0, 0, 0, 0, 0, false, false},
    };
    for (size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(i);
        const HostScriptItem& it = s.items[i];
        EXPECT_FALSE(it.isAnswer);
        EXPECT_EQ(it.frame, rows[i].frame);
        EXPECT_EQ(it.event.kind, rows[i].kind);
        EXPECT_EQ(it.event.x, rows[i].x);
        EXPECT_EQ(it.event.y, rows[i].y);
        EXPECT_EQ(it.event.button, rows[i].button);
        EXPECT_EQ(it.event.delta, rows[i].delta);
        EXPECT_EQ(it.event.vk, rows[i].vk);
        EXPECT_EQ(it.event.repeat, rows[i].repeat);
        EXPECT_EQ(it.atPointer, rows[i].atPointer);
    }
    EXPECT_EQ(s.items[8].event.text, "K \"#\" \xC3\xA9" "A");
    EXPECT_EQ(s.items[3].line, 6);
    EXPECT_TRUE(s.items[12].isAnswer);
    EXPECT_EQ(s.items[12].answer.button, IDNO);
    // A quoted answer fills the text and leaves the button at 0; "no" fills the button instead.
    EXPECT_EQ(s.items[13].answer.button, 0);
    EXPECT_EQ(s.items[13].answer.text, "C:\\maps\\a.png");
    // The last line has no newline and still counts.
    EXPECT_EQ(s.items[14].event.kind, HostEventKind::Close);
}

TEST(InputScript, BadLinesAreReportedWithTheirNumberAndSkipped)
{
    // expected is a fragment of the message, not the whole of it.
    struct Case { const char* line; const char* expected; };
    const Case cases[] = {
        {"mousemove 1 2", "starts with 'frame"},
        {"frame -1 close", "frame number"},
        {"frame x close", "frame number"},
        {"frame 2", "no event"},
        {"frame 2 jump", "unknown event 'jump'"},
        {"frame 2 mousemove 1", "two whole numbers"},
        {"frame 2 mousemove 1 99999", "two whole numbers"},
        {"frame 2 ldown 5", "two whole numbers"},
        {"frame 2 wheel 0", "notches"},
        {"frame 2 key sideways 13", "'down' or 'up'"},
        {"frame 2 key down 300", "1 to 255"},
        {"frame 2 key down 0x", "1 to 255"},
        {"frame 2 key down nosuchkey", "unknown key name 'nosuchkey'"},
        {"frame 2 key up 13 repeat", "only 'key down'"},
        {"frame 2 char K", "double quotes"},
        {"frame 2 char \"open", "closing double quote"},
        {"frame 2 char \"\"", "at least one character"},
        {"frame 2 char \"\\q\"", "unknown escape"},
        {"frame 2 char \"\\u{d800}\"", "not a Unicode character"},
        {"frame 2 char \"\\u{}\"", "hexadecimal digits"},
        {"frame 2 char \"\\x4\"", "two hexadecimal digits"},
        {"frame 2 size 0 10", "two whole numbers"},
        {"frame 2 focus maybe", "'gained' or 'lost'"},
        {"frame 2 answer perhaps", "answer needs"},
        {"frame 2 close now", "unexpected text"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const std::string text = std::string("frame 1 close\n") + c.line + "\nframe 3 close\n";
        const HostInputScript s = Host_ParseInputScript(text, "in.txt");
        ASSERT_EQ(s.errors.size(), 1u);
        // rfind with start position 0 can match only at the beginning, so this tests a prefix.
        EXPECT_EQ(s.errors[0].rfind("in.txt:2: ", 0), 0u) << s.errors[0];
        EXPECT_NE(s.errors[0].find(c.expected), std::string::npos) << s.errors[0];
        ASSERT_EQ(s.items.size(), 2u);      // the good lines around it are kept
        EXPECT_EQ(s.items[1].frame, 3);
    }
}

TEST(InputScript, FramesMustNotDecrease)
{
    // Frame 4 after frame 5 is refused; the third line repeats frame 5 and is kept, since equal
    // frames are allowed.
    const HostInputScript s = Host_ParseInputScript("frame 5 close\nframe 4 close\nframe 5 ldown 1 1\n", "s");
    ASSERT_EQ(s.errors.size(), 1u);
    EXPECT_NE(s.errors[0].find("s:2: frame 4 comes after frame 5"), std::string::npos) << s.errors[0];
    ASSERT_EQ(s.items.size(), 2u);
}

TEST(InputScript, MissingFileIsOneError)
{
    const HostInputScript s = Host_LoadInputScript("/nonexistent/dir/script.txt");
    ASSERT_EQ(s.errors.size(), 1u);
    EXPECT_NE(s.errors[0].find("cannot open"), std::string::npos);
    EXPECT_TRUE(s.items.empty());
}

} // namespace
