#include "Files/Debug/InputQuery.h"

#include "Compat/Host/Host.h"
#include "Files/Code/Code_Console.h"
#include "Files/Code/Code_Hooks.h"
#include "Files/IO/AsyncRequestList.h"
#include "Files/Run/Run_Async.h"
#include "Files/Support/Support_Data_Structures.h"

#include <cctype>
#include <cstdlib>
#include <algorithm>
#include <deque>

namespace {

constexpr size_t kTextBuffer = 8194;        // the dialogs' text buffers, terminator included
constexpr size_t kAnswerUnits = 4097;       // UTF-16 units read back from an edit field

enum class Kind { Input, Question, Message, Login };

// One asynchronous dialog: a record of the request list (which gives it its id) until its event
// has run. The answer is written into it when the user gives one.
struct DialogRequest final : HTTP_REQ_CONTEXT {
    DialogRequest(Kind k, std::string c, std::string p, std::string d);
    Kind kind;
    std::string caption, prompt, defaultText;   // login: default user name and password in caption and prompt
    int status = 0;
    std::string text, password;
};

std::deque<DialogRequest*> g_queue;         // oldest first; a record leaves it when it is freed
int g_shownId = -1;                         // the request whose dialog is open, -1 none

// The text cut to fit a buffer of `capacity` bytes, at a character boundary.
std::string Fit(const std::string& text, size_t capacity)
{
    if (text.size() < capacity) return text;
    size_t n = capacity - 1;
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    return text.substr(0, n);
}

void ShowNext();

// The completion the request list's pump runs on the main thread once the answer is in: the
// result map, then the next queued dialog.
int DialogDone(HTTP_REQ_CONTEXT* record, void*, int* map)
{
    auto* r = static_cast<DialogRequest*>(record);
    const double id = double(r->m_id), status = double(r->status);
    switch (r->kind) {
    case Kind::Input:
    case Kind::Question:
        *map = DsMap_CreateWithPairs(4, "id", id, nullptr, "result", 0.0, r->text.c_str(), "value", InputQuery_LeadingNumber(r->text.c_str()),
                                     nullptr, "status", status, nullptr);
        break;
    case Kind::Message: *map = DsMap_CreateWithPairs(2, "id", id, nullptr, "status", status, nullptr); break;
    case Kind::Login:
        *map = DsMap_CreateWithPairs(4, "id", id, nullptr, "username", 0.0, r->text.c_str(), "password", 0.0, r->password.c_str(),
                                     "status", status, nullptr);
        break;
    }
    std::erase(g_queue, r);
    if (g_shownId == r->m_id) g_shownId = -1;
    ShowNext();
    return kDialogAsyncSubtype;
}

// Freed with its record (after its event, or when the request list is cleared).
void DialogFree(HTTP_REQ_CONTEXT* record)
{
    std::erase(g_queue, static_cast<DialogRequest*>(record));
    if (g_shownId == record->m_id) g_shownId = -1;
}

DialogRequest::DialogRequest(Kind k, std::string c, std::string p, std::string d)
    : HTTP_REQ_CONTEXT(nullptr, 0, DialogDone, DialogFree, nullptr, false), kind(k), caption(std::move(c)), prompt(std::move(p)),
      defaultText(std::move(d))
{
}

struct Answer {
    int status;
    const HostDialogAnswer* given;
};

// The user's answer, posted to its request: marked finished for the next pump of the request
// list. A request that is no longer listed is left alone.
void PostResult(int64_t id, const HostDialogAnswer& answer)
{
    const bool yes = answer.button == IDOK || answer.button == IDYES;
    Answer a{yes ? 1 : 0, &answer};
    HttpRequest_FinishById(int(id), [](HTTP_REQ_CONTEXT* record, void* user) {
        auto* r = dynamic_cast<DialogRequest*>(record);
        const Answer& a = *static_cast<const Answer*>(user);
        if (!r) return;
        r->status = a.status;
        switch (r->kind) {
        case Kind::Input: r->text = a.status ? InputQuery_BoundText(a.given->text) : std::string(); break;
        case Kind::Question:
            r->text = a.status ? "1" : "";
            g_ErrorConsole.Output(a.status ? "Finished dialog - IDOK\n" : "Finished dialog - IDCANCEL\n");
            break;
        case Kind::Message: r->status = 1; break;
        case Kind::Login:
            r->text = a.status ? InputQuery_BoundText(a.given->text) : std::string();
            r->password = a.status ? InputQuery_BoundText(a.given->password) : std::string();
            break;
        }
    }, &a);
}

// Opens the oldest queued request's dialog unless one is open already; it is answered later,
// through PostResult.
void ShowNext()
{
    if (g_shownId >= 0 || g_queue.empty()) return;
    const DialogRequest* r = g_queue.front();
    if (r->kind == Kind::Question) {
        // The messages already waiting are handled before the question opens. The request counts
        // as shown meanwhile, so a dialog requested from inside that drain only queues; and the
        // question is not yet with the host, so the drain cannot answer it (headless answers
        // come at the host's next pump).
        const int id = r->m_id;
        g_shownId = id;
        g_HostServices.processMessages();
        if (g_shownId != id || g_queue.empty() || g_queue.front()->m_id != id) {
            if (g_shownId == id) g_shownId = -1;
            ShowNext();     // the question was dropped during the drain
            return;
        }
        r = g_queue.front();
    }
    HostDialogRequest d;
    switch (r->kind) {
    case Kind::Input: d.kind = HostDialogKind::Input; break;
    case Kind::Question: d.kind = HostDialogKind::Question; break;
    case Kind::Message: d.kind = HostDialogKind::Message; break;
    case Kind::Login: d.kind = HostDialogKind::Login; break;
    }
    if (r->kind == Kind::Login) {
        d.caption = "Login";
        d.defaultText = r->caption;
        d.defaultPassword = r->prompt;
    } else {
        d.caption = r->caption;
        d.prompt = r->prompt;
        d.defaultText = r->defaultText;
    }
    g_shownId = r->m_id;
    Host_ShowModelessDialog(d, PostResult, r->m_id);
}

int Queue(Kind kind, const char* caption, const char* prompt, const char* defaultText)
{
    auto* r = new DialogRequest(kind, Fit(caption ? caption : "", kTextBuffer), Fit(prompt ? prompt : "", kTextBuffer),
                                Fit(defaultText ? defaultText : "", kTextBuffer));
    const int id = r->m_id;
    g_queue.push_back(r);
    ShowNext();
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
