// The back-end interface behind the host layer's functions (internal to Compat/Host).
//
// Host.cpp owns what both back-ends share: the window record, the message queue, the event
// translation and the key state. A back-end does what needs the platform: it shows the window
// and applies placement, reports what happened to the window as HostEvents, runs dialogs, keeps
// the clipboard and the clock.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Compat/Host/Host.h"
#include "Compat/Host/Host_Events.h"

class HostBackend {
public:
    virtual ~HostBackend() = default;

    // Window. Rectangles are client areas in screen coordinates.
    virtual bool CreateWindow(const char* caption, HostRect client, uint32_t style) = 0;
    virtual void DestroyWindow() = 0;
    virtual void SetCaption(const char* utf8) = 0;
    virtual void SetIcon(const uint8_t* rgba, int width, int height) = 0;
    virtual void SetClientRect(HostRect client) = 0;
    virtual void SetStyle(uint32_t style) = 0;
    // SW_*. Returns the client rectangle the command gives when the back-end knows it at once
    // (maximise, restore); otherwise the platform reports it later as an event.
    virtual std::optional<HostRect> Show(int command, const HostMonitor& monitor) = 0;
    virtual void Raise() = 0;
    virtual void SetTopmost(bool on) = 0;
    virtual void SetFullscreen(bool on, HostRect screen) = 0;
    virtual void SetFocus() = 0;
    virtual void Capture(bool on) = 0;
    // `unchanged`: the pixels are those of the last frame presented (see Host_PresentPixels).
    virtual bool Present(const uint8_t* rgba, int width, int height, int pitch, bool unchanged) = 0;
    // The window's X11 display connection and window, for a graphics driver that draws into it;
    // false when the window is not an X11 one.
    virtual bool NativeWindow(void** display, unsigned long* window) { (void)display; (void)window; return false; }

    // Events since the last call, in order.
    virtual void PollEvents(std::vector<HostEvent>* out) = 0;

    // Screen, pointer, cursor.
    virtual std::vector<HostMonitor> Monitors() = 0;
    // The screens' full rectangles alone, in the same order: a back-end whose work areas cost a
    // round trip to the display server gives these without one.
    virtual std::vector<HostRect> MonitorRects()
    {
        std::vector<HostRect> out;
        for (const HostMonitor& m : Monitors()) out.push_back(m.rect);
        return out;
    }
    // The pointer on the screen; false when the layer itself tracks it (headless).
    virtual bool CursorPos(HostPoint* screen) = 0;
    virtual bool SetCursorPos(HostPoint screen) = 0;
    virtual void SetCursor(HostCursorShape shape, bool visible) = 0;

    // Dialogs.
    virtual int MessageBox(const char* text, const char* caption, uint32_t type) = 0;
    virtual bool InputBox(const char* caption, const char* prompt, const char* defaultText, bool password,
                          std::string* answer) = 0;
    virtual std::optional<std::string> FileDialog(HostFileDialogKind kind, const char* filter,
                                                  const char* fileName, const char* folder,
                                                  const char* title) = 0;

    // A dialog shown without waiting: the work that shows it and gives the answer. `threaded`
    // work touches no back-end state and runs on a thread of its own; other work runs on the main
    // thread at the next message pump.
    struct ModelessTask {
        std::function<HostDialogAnswer()> run;
        bool threaded = false;
    };
    virtual ModelessTask ModelessDialog(const HostDialogRequest& request) = 0;

    // Clipboard.
    virtual bool SetClipboard(const char* utf8) = 0;
    virtual std::string Clipboard() = 0;
    virtual bool HasClipboard() = 0;

    // Clock.
    virtual int64_t Clock() = 0;
    virtual void Sleep(int64_t microseconds) = 0;
    virtual void SleepUntil(int64_t clock) = 0;

    // Frame boundary (headless: releases the script's events of the new frame).
    virtual void EndFrame(int64_t frame) { (void)frame; }
};

// Nominal window decoration, the same for every back-end so that outer and client rectangles
// convert the same way before and after a window exists.
inline constexpr int kHostCaptionHeight = 23;
inline constexpr int kHostFrameSize = 4;

std::unique_ptr<HostBackend> Host_MakeHeadlessBackend(const std::string& inputScript);
// Null, with the reason in *error, when SDL's video cannot start.
std::unique_ptr<HostBackend> Host_MakeSdlBackend(std::string* error);

// A modeless dialog answered through a modal message box and text entry.
using HostBoxFunction = std::function<int(const char* text, const char* caption, uint32_t type)>;
using HostEntryFunction = std::function<bool(const char* caption, const char* prompt, const char* defaultText, bool hidden,
                                             std::string* answer)>;
HostDialogAnswer Host_AnswerDialog(const HostDialogRequest& request, const HostBoxFunction& box, const HostEntryFunction& entry);

// Dialog answers shared by both back-ends: the buttons of a message box type in the order
// shown (an unknown type shows OK), the button it gives by default, and whether an answer fits.
struct HostButtonSet {
    int count;
    int ids[4];
    const char* names[4];
};
const HostButtonSet& Host_ButtonSet(uint32_t type);
int Host_DefaultButton(uint32_t type);
bool Host_ButtonFits(uint32_t type, int button);
