#include "Files/Debug/InputQuery.h"

#include "Compat/Host/Host.h"
#include "Files/Code/Code_Console.h"
#include "Files/IO/AsyncRequestList.h"
#include "Files/Run/Run_Async.h"
#include "Files/Support/Support_Data_Structures.h"

#include <cctype>
#include <cstdlib>
#include <deque>

namespace {

constexpr size_t kTextBuffer = 8194;        // the dialogs' text buffers, terminator included
constexpr size_t kAnswerUnits = 4097;       // UTF-16 units read back from an edit field

enum class Kind { Input, Question, Message, Login };

struct Request {
    int id;
    Kind kind;
    std::string caption, prompt, defaultText;   // login: default user name and password
};

std::deque<Request> g_queue;                // oldest first
bool g_showing = false;

// The text cut to fit a buffer of `capacity` bytes, at a character boundary.
std::string Fit(const std::string& text, size_t capacity)
{
    if (text.size() < capacity) return text;
    size_t n = capacity - 1;
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    return text.substr(0, n);
}

void PostDialogEvent(const Request& r, int status, const std::string& text, const std::string& password)
{
    int map = -1;
    switch (r.kind) {
    case Kind::Input:
    case Kind::Question:
        map = DsMap_CreateWithPairs(4, "id", double(r.id), nullptr, "result", 0.0, text.c_str(), "value",
                                    InputQuery_LeadingNumber(text.c_str()), nullptr, "status", double(status), nullptr);
        break;
    case Kind::Message: map = DsMap_CreateWithPairs(2, "id", double(r.id), nullptr, "status", double(status), nullptr); break;
    case Kind::Login:
        map = DsMap_CreateWithPairs(4, "id", double(r.id), nullptr, "username", 0.0, text.c_str(), "password", 0.0, password.c_str(),
                                    "status", double(status), nullptr);
        break;
    }
    AsyncEvent_PostMap(map, kDialogAsyncSubtype);
}

// Shows the oldest request's dialog and posts its answer; repeats while requests wait.
void ShowQueued()
{
    if (g_showing) return;
    g_showing = true;
    while (!g_queue.empty()) {
        const Request r = g_queue.front();
        int status = 0;
        std::string text, password;
        switch (r.kind) {
        case Kind::Input:
            status = InputQuery_GetString(r.caption.c_str(), r.prompt.c_str(), r.defaultText.c_str(), &text) ? 1 : 0;
            break;
        case Kind::Question:
            status = InputQuery_ShowQuestion(r.caption.c_str(), r.prompt.c_str()) ? 1 : 0;
            if (status) text.assign(1, '1');
            break;
        case Kind::Message:
            Host_MessageBox(Host_MainWindow(), r.prompt.c_str(), r.caption.c_str(), MB_OK);
            status = 1;
            break;
        case Kind::Login: {
            std::string user, pass;
            if (Host_InputBox("Login", "Username", r.caption.c_str(), false, &user) &&
                Host_InputBox("Login", "Password", r.prompt.c_str(), true, &pass)) {
                status = 1;
                text = InputQuery_BoundText(user);
                password = InputQuery_BoundText(pass);
            }
            break;
        }
        }
        g_queue.pop_front();
        PostDialogEvent(r, status, text, password);
    }
    g_showing = false;
}

int Queue(Kind kind, const char* caption, const char* prompt, const char* defaultText)
{
    int32_t* counter = AsyncRequest_CounterAddress();
    const int id = (*counter)++;
    g_queue.push_back(Request{id, kind, Fit(caption ? caption : "", kTextBuffer), Fit(prompt ? prompt : "", kTextBuffer),
                              Fit(defaultText ? defaultText : "", kTextBuffer)});
    ShowQueued();
    return id;
}

} // namespace

std::string InputQuery_BoundText(const std::string& text)
{
    // Count UTF-16 units per character (4-byte sequences are two units) and stop before the
    // character that would pass either bound.
    size_t units = 0, i = 0;
    while (i < text.size()) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const size_t length = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
        const size_t need = length == 4 ? 2 : 1;
        if (units + need > kAnswerUnits || i + length > kTextBuffer - 1 || i + length > text.size()) break;
        units += need;
        i += length;
    }
    return text.substr(0, i);
}

double InputQuery_LeadingNumber(const char* text)
{
    const char* p = text ? text : "";
    while (std::isspace(static_cast<unsigned char>(*p))) ++p;
    std::string number;
    if (*p == '+' || *p == '-') number += *p++;
    bool digits = false;
    while (std::isdigit(static_cast<unsigned char>(*p))) number += *p++, digits = true;
    if (*p == '.') {
        number += *p++;
        while (std::isdigit(static_cast<unsigned char>(*p))) number += *p++, digits = true;
    }
    if (!digits) return 0;
    if ((*p == 'e' || *p == 'E')) {
        const char* q = p + 1;
        if (*q == '+' || *q == '-') ++q;
        if (std::isdigit(static_cast<unsigned char>(*q))) {
            number.append(p, size_t(q - p));
            while (std::isdigit(static_cast<unsigned char>(*q))) number += *q++;
        }
    }
    return std::strtod(number.c_str(), nullptr);
}

bool InputQuery_ShowQuestion(const char* caption, const char* prompt)
{
    const bool yes = Host_MessageBox(nullptr, prompt, caption, MB_YESNO | MB_ICONQUESTION) == IDYES;
    g_ErrorConsole.Output(yes ? "Finished dialog - IDOK\n" : "Finished dialog - IDCANCEL\n");
    return yes;
}

bool InputQuery_GetString(const char* caption, const char* prompt, const char* defaultText, std::string* answer)
{
    std::string entered;
    const std::string initial = Fit(defaultText ? defaultText : "", kTextBuffer);
    if (!Host_InputBox(caption, prompt, initial.c_str(), false, &entered)) {
        answer->clear();
        return false;
    }
    *answer = InputQuery_BoundText(entered);
    return true;
}

int InputQuery_RequestInput(const char* caption, const char* prompt, const char* defaultText)
{
    return Queue(Kind::Input, caption, prompt, defaultText);
}
int InputQuery_RequestQuestion(const char* caption, const char* prompt) { return Queue(Kind::Question, caption, prompt, ""); }
int InputQuery_RequestMessage(const char* caption, const char* prompt) { return Queue(Kind::Message, caption, prompt, ""); }
int InputQuery_RequestLogin(const char* userName, const char* password) { return Queue(Kind::Login, userName, password, ""); }
int InputQuery_QueuedRequests() { return int(g_queue.size()); }

std::string Dialog_DefaultExtension(const char* filter)
{
    const std::string f = filter ? filter : "";
    const size_t bar = f.find('|');
    if (bar == std::string::npos) return "";
    const size_t dot = f.find('.', bar);
    if (dot == std::string::npos) return "";
    const size_t end = f.find_first_of(";|", dot + 1);
    return f.substr(dot + 1, end == std::string::npos ? std::string::npos : end - dot - 1);
}

std::string Dialog_GetOpenFilename(const char* filter, const char* fileName, const char* folder, const char* title)
{
    return Host_FileDialog(HostFileDialogKind::Open, filter ? filter : "", fileName, folder, title).value_or(std::string());
}

std::string Dialog_GetSaveFilename(const char* filter, const char* fileName, const char* folder, const char* title)
{
    std::string chosen = Host_FileDialog(HostFileDialogKind::Save, filter ? filter : "", fileName, folder, title).value_or(std::string());
    // A name typed without an extension gets the filter's first one.
    const std::string ext = Dialog_DefaultExtension(filter);
    if (!chosen.empty() && !ext.empty() && ext != "*") {
        const size_t slash = chosen.find_last_of('/');
        if (chosen.find('.', slash == std::string::npos ? 0 : slash + 1) == std::string::npos) {
            chosen += '.';
            chosen += ext;
        }
    }
    return chosen;
}

std::string Host_PickGameFile()
{
    return Host_FileDialog(HostFileDialogKind::Open, "All Files (*.*)|*.*", "", nullptr, nullptr).value_or(std::string());
}
