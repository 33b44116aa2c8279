// Headless back-end: a window that exists only as a record, driven by an input script.
//
// The screen is one fixed 1920 x 1080 monitor. The clock is virtual: it starts at 0 and moves
// only when the game's thread sleeps, by exactly the time asked, so a run paced by its frame
// timer advances one frame period per frame whatever the machine's speed, and nothing ever waits
// on wall time. Script items are released when their frame is reached (Host_EndFrame): events go
// to the layer's queue in file order, answers to the dialog answer queue. A dialog takes the
// oldest released answer; with none it takes its default (the default button, the default text,
// "cancelled" for file dialogs). Every dialog is logged to the debug console with its answer (a
// box of several lines with its line count only).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <deque>
#include <thread>

#include "Compat/Host/Host_Backend.h"
#include "Compat/Host/Host_InputScript.h"
#include "Compat/Log/Log_Sink.h"

namespace {

const char* ButtonName(int id)
{
    switch (id) {
    case IDOK: return "OK";
    case IDCANCEL: return "Cancel";
    case IDABORT: return "Abort";
    case IDRETRY: return "Retry";
    case IDIGNORE: return "Ignore";
    case IDYES: return "Yes";
    case IDNO: return "No";
    case IDCOPY: return "Copy";
    case IDCLEAR: return "Clear";
    default: return "?";
    }
}

class HeadlessBackend final : public HostBackend {
public:
    explicit HeadlessBackend(const std::string& path)
    {
        if (path.empty()) return;
        HostInputScript script = Host_LoadInputScript(path);
        for (const std::string& e : script.errors) LogSink_Printf(LogChannel::Error, "Input script: %s\n", e.c_str());
        items_ = std::move(script.items);
        Release(0);
    }

    bool CreateWindow(const char*, HostRect, uint32_t) override
    {
        exists_ = true;
        focused_ = false;
        return true;
    }
    void DestroyWindow() override { exists_ = false; }
    void SetCaption(const char*) override {}
    void SetIcon(const uint8_t*, int, int) override {}
    void SetClientRect(HostRect) override {}
    void SetStyle(uint32_t) override {}
    std::optional<HostRect> Show(int command, const HostMonitor& monitor) override
    {
        if (command != SW_HIDE && !focused_) {
            // Showing a window makes it the active one.
            focused_ = true;
            HostEvent e;
            e.kind = HostEventKind::FocusGained;
            pending_.push_back(e);
        }
        if (command == SW_MAXIMIZE) return monitor.work;
        return std::nullopt;
    }
    void Raise() override {}
    void SetTopmost(bool) override {}
    void SetFullscreen(bool, HostRect) override {}
    void SetFocus() override
    {
        if (focused_ || !exists_) return;
        focused_ = true;
        HostEvent e;
        e.kind = HostEventKind::FocusGained;
        pending_.push_back(e);
    }
    void Capture(bool) override {}
    bool Present(const uint8_t*, int, int, int, bool) override { return true; }

    void PollEvents(std::vector<HostEvent>* out) override
    {
        for (HostEvent& e : pending_) {
            if (e.kind == HostEventKind::FocusGained) focused_ = true;
            if (e.kind == HostEventKind::FocusLost) focused_ = false;
            out->push_back(std::move(e));
        }
        pending_.clear();
    }

    std::vector<HostMonitor> Monitors() override { return {{{0, 0, 1920, 1080}, {0, 0, 1920, 1080}}}; }
    bool CursorPos(HostPoint*) override { return false; }
    bool SetCursorPos(HostPoint) override { return false; }
    void SetCursor(HostCursorShape, bool) override {}

    int MessageBox(const char* text, const char* caption, uint32_t type) override
    {
        int answer = Host_DefaultButton(type);
        if (HostScriptAnswer a; TakeAnswer(&a)) {
            if (a.button != 0 && Host_ButtonFits(type, a.button)) answer = a.button;
            else LogSink_Printf(LogChannel::Error, "Input script: the answer on line %d does not fit a message box; it takes %s\n", answerLine_, ButtonName(answer));
        }
        // Reports of several lines (the error form's) reach the console on their own line: the log
        // gives their size, not the text a second time.
        if (const long lines = text ? std::count(text, text + std::strlen(text), '\n') : 0; lines > 0)
            LogSink_Printf(LogChannel::Debug, "Message box \"%s\" (%ld lines) -> %s\n", caption, lines + 1, ButtonName(answer));
        else
            LogSink_Printf(LogChannel::Debug, "Message box \"%s\": %s -> %s\n", caption, text, ButtonName(answer));
        return answer;
    }

    bool InputBox(const char* caption, const char* prompt, const char* defaultText, bool,
                  std::string* answer) override
    {
        bool ok = true;
        *answer = defaultText;
        if (HostScriptAnswer a; TakeAnswer(&a)) {
            if (a.button == 0) *answer = a.text;
            else if (a.button == IDCANCEL) ok = false;
            else if (a.button != IDOK) LogSink_Printf(LogChannel::Error, "Input script: the answer on line %d does not fit a text entry; it takes OK\n", answerLine_);
        }
        if (ok) LogSink_Printf(LogChannel::Debug, "Text entry \"%s\": %s -> OK \"%s\"\n", caption, prompt, answer->c_str());
        else LogSink_Printf(LogChannel::Debug, "Text entry \"%s\": %s -> Cancel\n", caption, prompt);
        if (!ok) answer->clear();
        return ok;
    }

    std::optional<std::string> FileDialog(HostFileDialogKind kind, const char*, const char*, const char*,
                                          const char* title) override
    {
        std::optional<std::string> result;
        if (HostScriptAnswer a; TakeAnswer(&a)) {
            if (a.button == 0) result = a.text;
            else if (a.button != IDCANCEL) LogSink_Printf(LogChannel::Error, "Input script: the answer on line %d does not fit a file dialog; it is cancelled\n", answerLine_);
        }
        LogSink_Printf(LogChannel::Debug, "%s file dialog \"%s\" -> %s%s%s\n", kind == HostFileDialogKind::Open ? "Open" : "Save",
                              title, result ? "\"" : "", result ? result->c_str() : "cancelled", result ? "\"" : "");
        return result;
    }

    ModelessTask ModelessDialog(const HostDialogRequest& request) override
    {
        return {[this, request] {
                    return Host_AnswerDialog(
                        request, [this](const char* text, const char* caption, uint32_t type) { return MessageBox(text, caption, type); },
                        [this](const char* caption, const char* prompt, const char* text, bool hidden, std::string* out) {
                            return InputBox(caption, prompt, text, hidden, out);
                        });
                },
                false};
    }

    bool SetClipboard(const char* utf8) override { clipboard_ = utf8; return true; }
    std::string Clipboard() override { return clipboard_; }
    bool HasClipboard() override { return !clipboard_.empty(); }

    // Only the thread that made the back-end (the game's) moves the clock; any other thread that
    // sleeps (a mixer, a stream, a debugger link) waits a little real time and leaves the game's
    // time alone. Other threads may read the clock at any time.
    int64_t Clock() override { return clock_.load(std::memory_order_acquire); }
    void Sleep(int64_t microseconds) override
    {
        if (microseconds <= 0) return;
        if (std::this_thread::get_id() != owner_) return WaitReal(microseconds);
        clock_.fetch_add(microseconds, std::memory_order_acq_rel);
    }
    void SleepUntil(int64_t clock) override
    {
        if (std::this_thread::get_id() != owner_) return WaitReal(clock - Clock());
        if (clock > clock_.load(std::memory_order_relaxed)) clock_.store(clock, std::memory_order_release);
    }

    void EndFrame(int64_t frame) override { Release(frame); }

private:
    static void WaitReal(int64_t microseconds)
    {
        if (microseconds > 0) std::this_thread::sleep_for(std::chrono::microseconds(std::min<int64_t>(microseconds, 1000)));
    }

    void Release(int64_t frame)
    {
        while (next_ < items_.size() && items_[next_].frame <= frame) {
            HostScriptItem& item = items_[next_++];
            if (item.isAnswer) {
                answers_.push_back(item);
                continue;
            }
            if (item.atPointer) {
                // Filled in by the layer: the pointer's position when the event is translated.
                item.event.x = pointer_.x;
                item.event.y = pointer_.y;
            }
            if (item.event.kind == HostEventKind::MouseMove || item.event.kind == HostEventKind::ButtonDown ||
                item.event.kind == HostEventKind::ButtonUp)
                pointer_ = {item.event.x, item.event.y};
            if (item.event.kind == HostEventKind::Wheel) {
                item.event.x = pointer_.x;
                item.event.y = pointer_.y;
            }
            pending_.push_back(item.event);
        }
    }

    bool TakeAnswer(HostScriptAnswer* out)
    {
        if (answers_.empty()) return false;
        *out = answers_.front().answer;
        answerLine_ = answers_.front().line;
        answers_.pop_front();
        return true;
    }

    std::vector<HostScriptItem> items_;
    size_t next_ = 0;
    std::vector<HostEvent> pending_;
    std::deque<HostScriptItem> answers_;
    int answerLine_ = 0;
    HostPoint pointer_;
    bool exists_ = false;
    bool focused_ = false;
    std::string clipboard_;
    std::atomic<int64_t> clock_{0};
    const std::thread::id owner_ = std::this_thread::get_id();
};

} // namespace

std::unique_ptr<HostBackend> Host_MakeHeadlessBackend(const std::string& inputScript)
{
    return std::make_unique<HeadlessBackend>(inputScript);
}
