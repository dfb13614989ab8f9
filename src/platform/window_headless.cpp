// The headless display backend: top-level windows that exist only in memory, a pointer,
// keys and a clock moved by the test, warning boxes recorded as they open. The window core
// does all the rest, exactly as on the real display.
#include "platform/window_headless.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <unordered_map>

#include "platform/window_backend.h"

namespace {

// Per-window record kept for each open top-level; only headlessMinimize and headlessRestore change
// minimized, and only setDarkFrame sets dark.
struct TopState {
    Point pos{0, 0};
    Size minClient{0, 0};
    bool shown = false;
    bool dark = false;
    bool minimized = false;
};

// Caps the turns one headlessPump runs, so handlers that keep queueing work cannot hang the test;
// the pump returns even if work is still pending.
constexpr int kMaxPumpRounds = 10000;
// Default budget in virtual milliseconds that a loop may run, counted from loopBegin, before wait
// ends it with kHeadlessLoopTimeout.
constexpr uint64_t kDefaultLoopLimitMs = 60000;
// After this many idle-hook calls in one loop, wait ends the loop with kHeadlessLoopTimeout.
constexpr int kMaxIdleCalls = 100000;
// Real time that wait blocks for a wake() when given no timeout; if none comes, the loop is ended
// with kHeadlessLoopTimeout.
constexpr auto kPostWait = std::chrono::seconds(2);

class HeadlessBackend final : public DisplayBackend {
public:
    Size display{1024, 768};
    // Virtual clock in milliseconds. Only headlessAdvanceMs and wait's timeout path move it, so
    // timers fire only when the test allows.
    uint64_t now = 0;
    std::unordered_map<Window*, TopState> tops;
    CursorShape cursor = CursorShape::Arrow;
    bool hasExtents = false;
    Rect extents{0, 0, 0, 0};
    std::vector<HeadlessMessageBox> boxes;
    int presents = 0;
    std::function<void()> idle;
    std::vector<std::function<void()>> arriving;  // input the loop has not read yet
    uint64_t loopLimitMs = kDefaultLoopLimitMs;
    uint64_t loopStartMs = 0;
    int idleCalls = 0;

    std::mutex wakeLock;
    std::condition_variable wakeCv;
    bool woken = false;

    // Clears windows, clock, boxes, hooks and the loop limit. loopStartMs and idleCalls are set by
    // loopBegin instead.
    void resetState(int displayW, int displayH) {
        display = Size{displayW, displayH};
        now = 0;
        tops.clear();
        cursor = CursorShape::Arrow;
        hasExtents = false;
        extents = Rect{0, 0, 0, 0};
        boxes.clear();
        presents = 0;
        idle = nullptr;
        arriving.clear();
        loopLimitMs = kDefaultLoopLimitMs;
    }

    // Returns null for windows never opened here or already closed. The pointer stays valid until
    // that window's entry is erased.
    TopState* state(Window* w) {
        auto it = tops.find(w);
        return it == tops.end() ? nullptr : &it->second;
    }

    // Title, size and the last flag are ignored. Opening always succeeds, and reopening the same
    // pointer overwrites its record.
    bool openTopLevel(Window* w, const std::wstring&, int x, int y, int, int, bool visible, bool,
                      Size minClient) override {
        tops[w] = TopState{Point{x, y}, minClient, visible, false, false};
        return true;
    }
    void closeTopLevel(Window* w) override { tops.erase(w); }
    void setTitle(Window*, const std::wstring&) override {}
    void show(Window* w) override {
        if (TopState* s = state(w)) s->shown = true;
    }
    void place(Window* w, int x, int y, int, int) override {
        if (TopState* s = state(w)) s->pos = Point{x, y};
    }
    void present(Window*, const Canvas&) override { ++presents; }
    bool windowPos(Window* w, int& x, int& y) override {
        TopState* s = state(w);
        if (!s) return false;
        x = s->pos.x;
        y = s->pos.y;
        return true;
    }
    bool isMinimized(Window* w) override {
        TopState* s = state(w);
        return s && s->minimized;
    }
    void setDarkFrame(Window* w) override {
        if (TopState* s = state(w)) s->dark = true;
    }
    // Fails until headlessSetFrameExtents has been called; after that, every known window reports
    // the same extents.
    bool frameExtents(Window* w, Rect& e) override {
        if (!hasExtents || !state(w)) return false;
        e = extents;
        return true;
    }
    // Boxes are kept in the order they opened. w is the box itself and owner is the window it
    // belongs to.
    void boxOpened(Window* w, Window* owner, const std::wstring& text, const std::wstring& caption) override {
        boxes.push_back(HeadlessMessageBox{owner, text, caption, w});
    }
    void setCursor(CursorShape shape) override { cursor = shape; }
    void captureMouse(bool) override {}
    Size displaySize() override { return display; }
    uint64_t nowMs() override { return now; }

    void loopBegin() override {
        loopStartMs = now;
        idleCalls = 0;
    }

    // Delivers the input that arrived, in order; what it queues waits for the next read.
    void poll() override {
        // This local shadows the clock member. Swapping first means input queued by a delivered
        // callback waits for the next poll instead of running in this one.
        std::vector<std::function<void()>> now;
        now.swap(arriving);
        for (auto& input : now) input();
    }

    // The order is: deliver arrivals, stop if the core has work or a quit, call the idle hook
    // once, then check the budget. With a limit of 60000, start 0 and now at 59500, a 1000 ms
    // timeout advances the clock only 500, and the next call quits.
    void wait(int timeoutMs) override {
        poll();
        int code;
        if (windowCorePending() || windowCoreQuitPending(code)) return;
        if (idle && ++idleCalls <= kMaxIdleCalls) {
            idle();
            if (windowCorePending() || windowCoreQuitPending(code)) return;
        }
        if (now - loopStartMs >= loopLimitMs || idleCalls > kMaxIdleCalls) {
            windowCoreQuit(kHeadlessLoopTimeout);
            return;
        }
        if (timeoutMs >= 0) {
            now += std::min<uint64_t>(uint64_t(timeoutMs), loopLimitMs - (now - loopStartMs));
            return;
        }
        // A negative timeout blocks in real time on wake(), which may come from another thread;
        // the flag is consumed so each wake releases one wait.
        std::unique_lock<std::mutex> hold(wakeLock);
        if (!wakeCv.wait_for(hold, kPostWait, [&] { return woken; })) {
            hold.unlock();
            windowCoreQuit(kHeadlessLoopTimeout);
            return;
        }
        woken = false;
    }

    void wake() override {
        {
            const std::lock_guard<std::mutex> hold(wakeLock);
            woken = true;
        }
        wakeCv.notify_all();
    }
};

HeadlessBackend g_headless;

// Every headless helper does nothing unless this backend is the one installed in the window core.
bool active() { return windowCoreBackend() == &g_headless; }

// The core's most recently opened top-level counts as the main window.
Window* mainWindow() { return active() ? windowCoreLastTopLevel() : nullptr; }

bool isTop(Window* w) { return active() && w && g_headless.state(w); }

// Delivers one pointer event, then pumps so its effects are visible when the call returns.
void input(Window* top, MsgKind kind, int x, int y) {
    if (!isTop(top)) return;
    windowCoreMouse(top, kind, x, y);
    headlessPump();
}

}  // namespace

// Resets the core, installs this backend, then clears its own records so windows and boxes from an
// earlier run are forgotten.
void windowUseHeadless(int displayW, int displayH) {
    windowCoreReset();
    windowCoreSetBackend(&g_headless);
    g_headless.resetState(displayW, displayH);
}

// ---- Windows and the display ----

Window* headlessMainWindow() { return mainWindow(); }
// Only changes what displaySize reports from now on; no window is told.
void headlessSetDisplaySize(int w, int h) { g_headless.display = Size{w, h}; }
bool headlessShown(Window* topLevel) {
    TopState* s = g_headless.state(topLevel);
    return s && s->shown;
}
bool headlessDarkFrame(Window* topLevel) {
    TopState* s = g_headless.state(topLevel);
    return s && s->dark;
}
// Unknown windows report (0, 0).
Point headlessWindowPos(Window* topLevel) {
    TopState* s = g_headless.state(topLevel);
    return s ? s->pos : Point{0, 0};
}
void headlessSetFrameExtents(const Rect& extents) {
    g_headless.hasExtents = true;
    g_headless.extents = extents;
}
Size headlessMinClientSize(Window* topLevel) {
    TopState* s = g_headless.state(topLevel);
    return s ? s->minClient : Size{0, 0};
}
std::vector<Window*> headlessChildren(Window* w) { return active() ? windowCoreChildren(w) : std::vector<Window*>(); }

// ---- Pointer ----

void headlessPointerMove(int x, int y) { input(mainWindow(), MsgKind::MouseMove, x, y); }
void headlessPointerDown(int x, int y) { input(mainWindow(), MsgKind::MouseDown, x, y); }
void headlessPointerUp(int x, int y) { input(mainWindow(), MsgKind::MouseUp, x, y); }
void headlessClick(int x, int y) { headlessClickIn(mainWindow(), x, y); }
// Each of the three events is pumped before the next, as a real click would arrive.
void headlessClickIn(Window* topLevel, int x, int y) {
    input(topLevel, MsgKind::MouseMove, x, y);
    input(topLevel, MsgKind::MouseDown, x, y);
    input(topLevel, MsgKind::MouseUp, x, y);
}
// Does nothing when there is no main window.
void headlessPointerLeave() {
    if (Window* top = mainWindow()) {
        windowCorePointerLeft(top);
        headlessPump();
    }
}
CursorShape headlessCursorShape() { return g_headless.cursor; }

// ---- Keys ----

void headlessKey(Window* topLevel, int key) {
    if (!isTop(topLevel)) return;
    windowCoreKey(topLevel, key);
    headlessPump();
}

// ---- Time and timers ----

uint64_t headlessNowMs() { return g_headless.now; }

// Steps the clock to each due timer and pumps it, then to the target. From 0, advancing 100 with
// timers due after 30 and then 40 stops at 30 and 70; a further 40 would pass 100, so the clock
// jumps to 100 and pumps once more.
void headlessAdvanceMs(uint64_t ms) {
    if (!active()) return;
    const uint64_t target = g_headless.now + ms;
    for (;;) {
        const int next = windowCoreNextTimerMs();
        if (next < 0 || g_headless.now + uint64_t(next) > target) break;
        g_headless.now += uint64_t(next);
        headlessPump();
    }
    g_headless.now = target;
    headlessPump();
}

// Returns false when headless is not active or the core does not fire that timer; otherwise it
// pumps what the timer queued.
bool headlessFireTimer(Window* w, int id) {
    if (!active() || !windowCoreFireTimer(w, id)) return false;
    headlessPump();
    return true;
}

int headlessTimerPeriodMs(Window* w, int id) { return windowCoreTimerPeriod(w, id); }

// ---- Running what is queued ----

int headlessPump() {
    if (!active()) return 0;
    int delivered = 0;
    // Returns the sum of what each turn reports as delivered. It stops when nothing is pending or
    // after kMaxPumpRounds turns.
    for (int round = 0; round < kMaxPumpRounds && windowCorePending(); ++round) delivered += windowCoreTurn(false);
    return delivered;
}

// ---- The window manager's actions ----

void headlessResize(int clientW, int clientH) {
    Window* top = mainWindow();
    if (!top) return;
    const Size minimum = headlessMinClientSize(top);
    // The request is raised to the minimum client size. With a minimum of 200x150, a request of
    // 100x300 becomes 200x300.
    windowCoreResized(top, std::max(clientW, minimum.cx), std::max(clientH, minimum.cy));
    headlessPump();
}

void headlessMinimize() {
    Window* top = mainWindow();
    TopState* s = g_headless.state(top);
    // Repeated minimizes are ignored, so the core hears only real changes of state.
    if (!s || s->minimized) return;
    s->minimized = true;
    windowCoreMinimized(top, true);
    headlessPump();
}

void headlessRestore() {
    Window* top = mainWindow();
    TopState* s = g_headless.state(top);
    // Restoring a window that is not minimized does nothing.
    if (!s || !s->minimized) return;
    s->minimized = false;
    windowCoreMinimized(top, false);
    headlessPump();
}

void headlessClose() { headlessCloseWindow(mainWindow()); }

void headlessCloseWindow(Window* topLevel) {
    if (!isTop(topLevel)) return;
    // Sends the same close request a window manager would, and leaves the outcome to the core.
    windowCoreCloseRequest(topLevel);
    headlessPump();
}

// ---- The composed frame ----

const Canvas* headlessFrame() { return headlessFrameOf(mainWindow()); }

// Null for anything that is not a known top-level of this backend.
const Canvas* headlessFrameOf(Window* topLevel) { return isTop(topLevel) ? windowCoreFrame(topLevel) : nullptr; }

Rgb headlessPixel(int x, int y) {
    const Canvas* f = headlessFrame();
    // Returns 0 when there is no main window frame.
    return f ? f->pixel(x, y) : 0;
}

bool headlessWritePng(const std::string& path) {
    const Canvas* f = headlessFrame();
    // False when there is no frame or the write fails.
    return f && f->writePng(path);
}

int headlessPresentCount() { return g_headless.presents; }

// ---- Message boxes ----

const std::vector<HeadlessMessageBox>& headlessMessageBoxes() { return g_headless.boxes; }
// The box currently open over the main window, as the core reports it.
Window* headlessOpenBox() { return active() ? windowCoreBoxOf(mainWindow()) : nullptr; }

// ---- The loop ----

void headlessSetIdleHook(std::function<void()> hook) { g_headless.idle = std::move(hook); }
// Read by wait against the time elapsed since loopBegin, so it is best set before the loop starts.
void headlessSetLoopLimitMs(uint64_t ms) { g_headless.loopLimitMs = ms; }
// Queued callbacks run in order at the loop's next poll, not at once.
void headlessArrive(std::function<void()> input) { g_headless.arriving.push_back(std::move(input)); }
// Ends the running loop through the core with the given code.
void headlessEndLoop(int code) { windowCoreQuit(code); }
