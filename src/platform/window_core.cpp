// The window core: the window tree, classes and procedures, message delivery (sent, posted
// and the loop's turn), timers, invalidation and painting into each window's own canvas,
// composition of a top-level window's frame from its picture and its children's, mouse
// routing with capture and cursor, keys, the built-in "Label" and "Button" classes, and the
// warning box with its own turn of the loop. The display itself is the backend's
// (window_backend.h); nothing here touches SDL.
//
// Sections: state; classes; tree helpers; composition; creation and destruction; messages
// and the loop; window properties; painting; input; timers; built-in classes; the warning
// box; the rest of the services.
#include <algorithm>
#include <atomic>
#include <cctype>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_set>
#include <vector>

#include "platform/window_backend.h"

// ---- State ----

struct WindowClass {
    // The procedure each new window of the class starts with; registerWindowClass ignores a null
    // one, and the built-in entries always have one.
    WindowProc proc = nullptr;
    // The shape defaultHandling applies on SetCursor, which windowCoreMouse sends to the window
    // under the pointer on moves and presses while nothing holds the capture.
    CursorShape cursor = CursorShape::Arrow;
    // Marks the built-in classes whose windows repaint on every setWindowText; registerWindowClass
    // clears both, so registering "label" or "button" again drops that repaint.
    bool builtinLabel = false;
    bool builtinButton = false;
};

// One window, top-level or child. g_windows owns it while it lives and g_graveyard after it is
// destroyed, until a turn frees it. The entry points check it with alive() before touching it.
class Window {
public:
    const WindowClass* cls = nullptr;
    // Copied from the class at creation; sendMessage calls this one, and does nothing when it is
    // null.
    WindowProc proc = nullptr;
    std::wstring text;
    unsigned style = 0;
    int id = 0;
    Rect rect;  // in the parent's client area; a top-level window's client area on the display
    Window* parent = nullptr;
    std::vector<Window*> children;  // creation order: the first is on top
    void* user = nullptr;
    FontRef font;
    // fitCanvas keeps it at the client size, but never smaller than 1 x 1, so a zero-sized window
    // still has a canvas to paint into and compose from.
    std::unique_ptr<Canvas> canvas;  // the window's own picture, its client size
    // compose rebuilds it while frameDirty is set; presentIfDirty hands it to the backend and
    // windowCoreFrame hands it to tests.
    std::unique_ptr<Canvas> frame;   // top-level: its picture with its children over it
    bool visible = false;
    bool invalid = true;  // a new window has everything to paint
    // Whether the next paintBegin sends EraseBackground first; invalidate only ever sets it and
    // paintBegin clears it.
    bool erase = true;
    bool validated = false;  // paintBegin ran during the current Paint
    // Set by sendSize; showWindow sends the first Size only when creation did not, which is the
    // case for windows created hidden.
    bool sizeSent = false;
    // Only the top-level window's flag matters, since markFrameDirty climbs to it; composition and
    // presentation run only while it is set.
    bool frameDirty = true;
    // Together with membership in g_alive it makes alive() false, even while the object still
    // waits in the graveyard.
    bool dead = false;
    // Set on the whole subtree before any Destroy is sent, so a destroyWindow called from a
    // Destroy handler returns at once instead of recursing.
    bool destroying = false;
    bool pressed = false;  // Button: left press inside, not yet released
    // Top-level only: the MinSizeQuery answer, clamped to zero or more. Creation and moveWindow
    // never make the client smaller than this.
    Size minClient{0, 0};
    // Top-level windows only:
    Window* owner = nullptr;  // a warning box's owner; it is destroyed with its owner
    // A counter, so nested boxes over one owner each add one and the owner stays locked until the
    // last of them is gone.
    int disabled = 0;         // warning boxes open over it: no mouse input, no close
    bool pointerIn = false;   // the pointer is over it, at `pointer` (client coordinates)
    Point pointer{0, 0};
};

namespace {

// A message waiting in g_queue; its window is checked with alive() only when the turn delivers it,
// since the window may die in between.
struct Posted {
    Window* w;
    WinMsg msg;
};

// A timer is identified by the pair (w, id); dueMs is on the backend's nowMs clock.
struct Timer {
    Window* w;
    int id;
    int periodMs;
    uint64_t dueMs;
};

// Atomic because postMessage and windowCoreQuit load it to call wake(), which the backend allows
// from any thread.
std::atomic<DisplayBackend*> g_backend{nullptr};

std::map<std::string, WindowClass> g_classes;            // by lower-case name
// The owning list, in creation order; windowCoreReset and windowCoreLastTopLevel rely on that
// order.
std::vector<std::unique_ptr<Window>> g_windows;          // alive, creation order
// Lets alive() test a pointer that may dangle without dereferencing it.
std::unordered_set<Window*> g_alive;
// Destroyed windows wait here because a procedure may still be running for one of them; it is
// cleared only at dispatch depth zero.
std::vector<std::unique_ptr<Window>> g_graveyard;        // destroyed, freed between turns
std::vector<Timer> g_timers;                             // in the order they were set
Window* g_capture = nullptr;
// How many procedures are on the stack through sendMessage; the graveyard is cleared only while
// this is zero.
int g_dispatchDepth = 0;

std::mutex g_queueLock;  // guards the three below
std::deque<Posted> g_queue;
// Stays set until runMessageLoop consumes it. A quit requested while a warning box runs its own
// loop therefore still ends the outer loop.
bool g_quit = false;
int g_quitCode = 0;

// The lower bound setTimer applies: a request for 0 or 5 ms becomes 10 ms. Because every period is
// at least this, windowCoreTimerPeriod can use 0 to mean no such timer.
constexpr int kMinTimerPeriodMs = 10;

}  // namespace

// A plain store; as the header requires, the previous backend's windows must already be gone.
void windowCoreSetBackend(DisplayBackend* backend) { g_backend.store(backend); }
DisplayBackend* windowCoreBackend() { return g_backend.load(); }

// ---- Classes ----

namespace {

// Class names compare without regard to case, byte by byte through std::tolower, so "Button" and
// "BUTTON" both find "button".
std::string lowerName(const std::string& name) {
    std::string s = name;
    for (char& ch : s) ch = char(std::tolower(static_cast<unsigned char>(ch)));
    return s;
}

intptr_t labelProc(Window* w, const WinMsg& msg);
intptr_t buttonProc(Window* w, const WinMsg& msg);
intptr_t boxProc(Window* w, const WinMsg& msg);

// Already lower case, because findClass lowers the name before it looks it up.
constexpr const char* kBoxClass = "kestrum warning box";

// Idempotent and lazy: the presence of "label" stands for all three built-ins, so the first
// findClass or registerWindowClass call registers them once.
void registerBuiltins() {
    if (g_classes.count("label")) return;
    g_classes["label"] = WindowClass{labelProc, CursorShape::Arrow, true, false};
    g_classes["button"] = WindowClass{buttonProc, CursorShape::Arrow, false, true};
    g_classes[kBoxClass] = WindowClass{boxProc, CursorShape::Arrow, false, false};
}

// Returns a pointer into the std::map, which stays valid when other entries are inserted later;
// Window::cls keeps it.
const WindowClass* findClass(const std::string& name) {
    registerBuiltins();
    auto it = g_classes.find(lowerName(name));
    return it == g_classes.end() ? nullptr : &it->second;
}

}  // namespace

// Registering an existing name overwrites its entry in place. Existing windows keep the same
// WindowClass address and so see the new cursor and flags, but they keep the proc they copied at
// creation.
void registerWindowClass(const std::string& name, WindowProc proc, CursorShape cursor) {
    registerBuiltins();
    // A null procedure is ignored, and any earlier registration under that name is left as it was.
    if (!proc) return;
    WindowClass& c = g_classes[lowerName(name)];
    c = WindowClass{proc, cursor, false, false};
}

// ---- Tree helpers ----

namespace {

// Null pointers, unknown pointers and destroyed windows all count as not alive.
bool alive(Window* w) { return w && g_alive.count(w) && !w->dead; }

// Climbs the parent links to the top-level window; a null argument gives null.
Window* topOf(Window* w) {
    while (w && w->parent) w = w->parent;
    return w;
}

// Shown on the display: the window and every ancestor visible.
bool shown(const Window* w) {
    // A hidden ancestor hides the whole subtree, even where a window's own visible flag is set.
    for (; w; w = w->parent)
        if (!w->visible) return false;
    return true;
}

// Paint goes to windows that are shown and whose top-level window is not minimised.
bool paintable(Window* w) {
    if (!shown(w)) return false;
    // Without a backend, no window counts as minimised.
    DisplayBackend* b = g_backend.load();
    return !(b && b->isMinimized(topOf(w)));
}

// Adds each window's rect offset and stops below the top-level window, whose rect is in display
// coordinates. For example, a child at (10, 5) inside a child at (100, 40) has its origin at (110,
// 45).
Point originInTop(const Window* w) {
    Point p{0, 0};
    for (; w && w->parent; w = w->parent) {
        p.x += w->rect.left;
        p.y += w->rect.top;
    }
    return p;
}

// Preorder, a window before its children, which come in creation order; both the paint order and
// the Destroy order follow this.
void subtree(Window* w, std::vector<Window*>& out) {
    out.push_back(w);
    for (Window* c : w->children) subtree(c, out);
}

void markFrameDirty(Window* w) {
    if (Window* t = topOf(w)) t->frameDirty = true;
}

// A rect whose right lies left of its left reads as zero width, and the same holds for height.
Size clientSize(const Window* w) { return Size{std::max(0, w->rect.width()), std::max(0, w->rect.height())}; }

// Creates a new canvas only when the size changes, which throws the old picture away; the callers
// invalidate afterwards so the window is painted again.
void fitCanvas(Window* w) {
    const Size s = clientSize(w);
    const int cw = std::max(1, s.cx), ch = std::max(1, s.cy);
    if (!w->canvas || w->canvas->width() != cw || w->canvas->height() != ch) w->canvas = Canvas::create(cw, ch);
}

// Size carries the client width in x and the height in y. sizeSent is set before sending, so a
// showWindow called from the handler does not send a second Size.
void sendSize(Window* w) {
    WinMsg m{MsgKind::Size};
    const Size s = clientSize(w);
    m.x = s.cx;
    m.y = s.cy;
    w->sizeSent = true;
    sendMessage(w, m);
}

}  // namespace

// ---- Composition ----

namespace {

// Copies each visible child's canvas at its offset, clipped to its parent's visible area, then
// recurses into that child with the smaller clip, so no child draws outside its ancestors.
void composeChildren(Canvas& frame, const Window* w, Point origin, const Rect& clip) {
    // Bottom of the z-order first: the first child created ends on top.
    for (auto it = w->children.rbegin(); it != w->children.rend(); ++it) {
        const Window* c = *it;
        if (!c->visible || c->dead) continue;
        const Point o{origin.x + c->rect.left, origin.y + c->rect.top};
        const Size s = clientSize(c);
        // For example, a 50 x 20 child at (90, 0) inside a clip 100 wide covers only x 90 to 100.
        const Rect area = clip.intersect(Rect{o.x, o.y, o.x + s.cx, o.y + s.cy});
        if (area.empty()) continue;
        frame.copyFrom(*c->canvas, o.x, o.y, area);
        composeChildren(frame, c, o, area);
    }
}

// The top-level canvas fills the frame first, and composeChildren then draws the children over it
// in reverse creation order.
void compose(Window* top) {
    const Size s = clientSize(top);
    const int cw = std::max(1, s.cx), ch = std::max(1, s.cy);
    // The frame follows the client size with the same 1 x 1 floor as fitCanvas, so the two line
    // up.
    if (!top->frame || top->frame->width() != cw || top->frame->height() != ch) top->frame = Canvas::create(cw, ch);
    top->frame->copyFrom(*top->canvas, 0, 0);
    composeChildren(*top->frame, top, Point{0, 0}, Rect{0, 0, cw, ch});
    top->frameDirty = false;
}

// A hidden or minimised window keeps frameDirty set, so it is composed and presented once it can
// be seen again.
void presentIfDirty(Window* top) {
    if (!alive(top) || !top->frameDirty || !paintable(top)) return;
    compose(top);
    if (DisplayBackend* b = g_backend.load()) b->present(top, *top->frame);
}

}  // namespace

// ---- Creation and destruction ----

Window* createWindow(const WindowCreate& c) {
    DisplayBackend* backend = g_backend.load();
    const WindowClass* cls = findClass(c.className);
    // Fails when there is no backend or the class name is unknown, before anything is allocated.
    if (!backend || !cls) return nullptr;
    // A child needs a parent that is alive; a null parent makes a top-level window.
    if (c.parent && !alive(c.parent)) return nullptr;

    auto owned = std::make_unique<Window>();
    Window* w = owned.get();
    w->cls = cls;
    w->proc = cls->proc;
    w->text = c.text;
    w->style = c.style;
    w->id = c.id;
    w->parent = c.parent;
    w->visible = (c.style & StyleVisible) != 0;
    // Negative sizes become zero; x and y are kept as given.
    w->rect = Rect{c.x, c.y, c.x + std::max(0, c.w), c.y + std::max(0, c.h)};
    g_windows.push_back(std::move(owned));
    // Registered before any message is sent, so sendMessage accepts the window during
    // MinSizeQuery, Attach and Create.
    g_alive.insert(w);

    // Moves the window to the graveyard rather than freeing it, because a procedure that ran
    // during creation may still hold the pointer.
    auto forget = [&] {
        // Creation ended before the window was complete: it leaves without Destroy.
        g_alive.erase(w);
        w->dead = true;
        auto it = std::find_if(g_windows.begin(), g_windows.end(), [&](auto& p) { return p.get() == w; });
        if (it != g_windows.end()) {
            g_graveyard.push_back(std::move(*it));
            g_windows.erase(it);
        }
    };

    if (!w->parent) {
        // Only top-level windows are asked for a minimum, and the answer can grow the request: 100
        // x 50 asked with a minimum of 200 x 0 opens at 200 x 50.
        MinClientSize min;
        WinMsg m{MsgKind::MinSizeQuery};
        m.minSize = &min;
        sendMessage(w, m);
        w->minClient = Size{std::max(0, min.minClientW), std::max(0, min.minClientH)};
        w->rect.right = w->rect.left + std::max(w->rect.width(), w->minClient.cx);
        w->rect.bottom = w->rect.top + std::max(w->rect.height(), w->minClient.cy);
        const Size s = clientSize(w);
        // The backend gets the grown client size, with c.x and c.y unchanged as the client area's
        // position on the display.
        if (!backend->openTopLevel(w, w->text, c.x, c.y, s.cx, s.cy, w->visible, (c.style & StyleResizable) != 0,
                                   w->minClient)) {
            forget();
            return nullptr;
        }
    } else {
        // Appended, so the newest child comes last and is lowest in the z-order.
        w->parent->children.push_back(w);
    }
    // The canvas exists before Attach and Create, so their handlers can already paint.
    fitCanvas(w);

    WinMsg attach{MsgKind::Attach};
    attach.param = c.param;
    // An Attach answer of 0 rejects the window. It is unlinked from its parent, or closed on the
    // backend, and dropped without Destroy; defaultHandling answers 1.
    if (sendMessage(w, attach) == 0) {
        if (w->parent) {
            auto& sib = w->parent->children;
            sib.erase(std::remove(sib.begin(), sib.end(), w), sib.end());
        } else {
            backend->closeTopLevel(w);
        }
        forget();
        return nullptr;
    }
    WinMsg cr{MsgKind::Create};
    cr.param = c.param;
    // A Create answer of -1 goes through the full destroy path, so Destroy reaches the window and
    // any children it made.
    if (sendMessage(w, cr) == -1) {
        destroyWindow(w);
        return nullptr;
    }
    // The Create handler may have destroyed the window itself.
    if (!alive(w)) return nullptr;
    // A visible window gets its first Size now; a hidden one gets it from showWindow.
    if (w->visible) sendSize(w);
    markFrameDirty(w);
    // Checked again, because the Size handler may also have destroyed the window.
    return alive(w) ? w : nullptr;
}

void destroyWindow(Window* w) {
    if (!alive(w) || w->destroying) return;
    if (!w->parent) {
        // The boxes it owns go first, as their owner is still there.
        std::vector<Window*> owned;
        // Boxes are separate top-level windows, not children, so they are found through their
        // owner field.
        for (const auto& x : g_windows)
            if (!x->dead && x->owner == w) owned.push_back(x.get());
        for (Window* box : owned) destroyWindow(box);
        // Destroying the boxes runs their handlers, which may have destroyed w in the meantime.
        if (!alive(w) || w->destroying) return;
    }
    std::vector<Window*> all;
    subtree(w, all);
    for (Window* x : all) x->destroying = true;
    // The window hears of it first, while its children still exist; then each child.
    for (Window* x : all)
        if (alive(x)) sendMessage(x, WinMsg{MsgKind::Destroy});

    // Next, each window of the subtree leaves the core's state: the capture is released, its
    // timers and posted messages are dropped, and a top-level window is closed on the backend.
    DisplayBackend* backend = g_backend.load();
    for (Window* x : all) {
        if (!g_alive.count(x)) continue;
        if (g_capture == x) {
            g_capture = nullptr;
            if (backend) backend->captureMouse(false);
        }
        g_timers.erase(std::remove_if(g_timers.begin(), g_timers.end(), [&](const Timer& t) { return t.w == x; }),
                       g_timers.end());
        {
            // Taken under the lock, since other threads may be posting to the queue at the same
            // time.
            const std::lock_guard<std::mutex> hold(g_queueLock);
            g_queue.erase(std::remove_if(g_queue.begin(), g_queue.end(), [&](const Posted& p) { return p.w == x; }),
                          g_queue.end());
        }
        if (!x->parent && backend) backend->closeTopLevel(x);
        x->dead = true;
        g_alive.erase(x);
    }
    // Only the root of the subtree is unlinked from its parent; the descendants keep their
    // children lists, which die with them.
    if (Window* p = w->parent) {
        p->children.erase(std::remove(p->children.begin(), p->children.end(), w), p->children.end());
        markFrameDirty(p);
    }
    // Free them between turns: a procedure may still be running for one of them.
    for (auto it = g_windows.begin(); it != g_windows.end();) {
        if ((*it)->dead) {
            g_graveyard.push_back(std::move(*it));
            it = g_windows.erase(it);
        } else {
            ++it;
        }
    }
}

// ---- Messages and the loop ----

intptr_t sendMessage(Window* w, const WinMsg& msg) {
    // A message to a null, unknown or dead window is dropped with the result 0; createWindow reads
    // 0 from Attach as a refusal.
    if (!w || !g_alive.count(w) || w->dead || !w->proc) return 0;
    // The depth tells windowCoreTurn whether it is running inside a procedure, such as a warning
    // box's loop, before it frees the graveyard.
    ++g_dispatchDepth;
    const intptr_t r = w->proc(w, msg);
    --g_dispatchDepth;
    return r;
}

// The window is not checked here, since the turn drops the message if the window is gone by then;
// wake() makes a waiting backend return at once.
void postMessage(Window* w, const WinMsg& msg) {
    if (!w) return;
    {
        const std::lock_guard<std::mutex> hold(g_queueLock);
        g_queue.push_back(Posted{w, msg});
    }
    if (DisplayBackend* b = g_backend.load()) b->wake();
}

void quitLoop(int code) { windowCoreQuit(code); }

void windowCoreQuit(int code) {
    {
        const std::lock_guard<std::mutex> hold(g_queueLock);
        g_quit = true;
        g_quitCode = code;
    }
    if (DisplayBackend* b = g_backend.load()) b->wake();
}

// Only reports the quit; runMessageLoop and windowCoreReset are what clear it.
bool windowCoreQuitPending(int& code) {
    const std::lock_guard<std::mutex> hold(g_queueLock);
    code = g_quitCode;
    return g_quit;
}

namespace {

// A top-level frame still waiting to be composed also counts, so the loop keeps turning until it
// is presented.
bool paintPending() {
    for (const auto& w : g_windows)
        if (!w->dead && ((w->invalid && paintable(w.get())) || (!w->parent && w->frameDirty && paintable(w.get()))))
            return true;
    return false;
}

// Paint to every invalidated window of the list that is shown; the number of them.
int paintWindows(const std::vector<Window*>& list) {
    int n = 0;
    for (Window* w : list) {
        if (!alive(w) || !w->invalid || !paintable(w)) continue;
        w->validated = false;
        sendMessage(w, WinMsg{MsgKind::Paint});
        // If the procedure never called paintBegin, the window is validated here, so a procedure
        // that ignores Paint does not get it again every turn. If it did call paintBegin, that
        // call already cleared invalid, and any invalidate made during the paint stays.
        if (alive(w) && !w->validated) w->invalid = false;
        // Counted even when the window died during its Paint.
        ++n;
    }
    return n;
}

void presentAll() {
    std::vector<Window*> tops;
    for (const auto& w : g_windows)
        if (!w->parent && !w->dead) tops.push_back(w.get());
    // Each live top-level window is composed and presented only if its frame changed and it can be
    // painted.
    for (Window* t : tops) presentIfDirty(t);
}

// Due timers are collected first, and each is looked up again just before it fires, since an
// earlier Timer handler may have killed or rescheduled it.
int fireDueTimers() {
    DisplayBackend* b = g_backend.load();
    if (!b || g_timers.empty()) return 0;
    const uint64_t now = b->nowMs();
    std::vector<std::pair<Window*, int>> due;
    for (const Timer& t : g_timers)
        if (t.dueMs <= now) due.emplace_back(t.w, t.id);
    for (const auto& entry : due) {
        Window* const w = entry.first;
        const int id = entry.second;
        auto it = std::find_if(g_timers.begin(), g_timers.end(), [&](const Timer& t) { return t.w == w && t.id == id; });
        if (it == g_timers.end() || it->dueMs > now) continue;
        // Keeps the cadence: due 1000 with period 100, fired at 1030, is next due at 1100. When
        // the window is late, for example at now 1350, 1100 has already passed, so the next due
        // time becomes 1450 and only one Timer goes out.
        it->dueMs += uint64_t(it->periodMs);
        if (it->dueMs <= now) it->dueMs = now + uint64_t(it->periodMs);  // late: once, not once per period
        WinMsg m{MsgKind::Timer};
        m.id = id;
        sendMessage(w, m);
    }
    // The count includes the timers that were skipped because they were killed or rescheduled.
    return int(due.size());
}

}  // namespace

int windowCoreTurn(bool stopAtQuit) {
    // The graveyard is freed only at the outermost level; inside a procedure, for instance during
    // a warning box's loop, a destroyed window may still be on the stack.
    if (g_dispatchDepth == 0) g_graveyard.clear();
    int did = 0;

    // The whole queue is swapped out under the lock. Messages posted by handlers during this batch
    // wait for the next turn, and the lock is not held while procedures run.
    std::deque<Posted> batch;
    {
        const std::lock_guard<std::mutex> hold(g_queueLock);
        batch.swap(g_queue);
    }
    for (Posted& p : batch) {
        if (!alive(p.w)) continue;
        sendMessage(p.w, p.msg);
        ++did;
    }
    // The quit comes after the posted messages, before paints and timers.
    int code;
    // With stopAtQuit false, the turn goes on to paint and fire timers even though a quit is
    // pending.
    if (stopAtQuit && windowCoreQuitPending(code)) return did;

    std::vector<Window*> list;
    // Paints follow each top-level window's subtree in preorder, parents before their children,
    // with the tops in creation order.
    for (const auto& w : g_windows)
        if (!w->parent && !w->dead) subtree(w.get(), list);
    did += paintWindows(list);
    presentAll();

    did += fireDueTimers();
    return did;
}

// Covers the same three kinds of work that windowCoreTurn does; readInput uses it to choose
// between poll and wait.
bool windowCorePending() {
    {
        const std::lock_guard<std::mutex> hold(g_queueLock);
        if (!g_queue.empty()) return true;
    }
    return paintPending() || windowCoreNextTimerMs() == 0;
}

int windowCoreNextTimerMs() {
    DisplayBackend* b = g_backend.load();
    if (!b || g_timers.empty()) return -1;
    const uint64_t now = b->nowMs();
    uint64_t next = UINT64_MAX;
    for (const Timer& t : g_timers) next = std::min(next, t.dueMs);
    // Capped at 2^30 ms so the int cannot overflow; for example, a timer due at 1500 with now at
    // 1200 gives 300.
    return next <= now ? 0 : int(std::min<uint64_t>(next - now, 1u << 30));
}

namespace {

// The end of a loop's turn: with work left (paints, due timers) it reads only the input that
// has already arrived, so that a window slower to paint than its timers' period still takes
// clicks, keys and its close; with none, it waits for input until the next timer is due.
void readInput(DisplayBackend* b) {
    if (windowCorePending())
        b->poll();
    else
        b->wait(windowCoreNextTimerMs());
}

}  // namespace

// Returns 0 at once when there is no backend. Each pass runs one turn, checks for a quit, then
// reads input; a quit is consumed here, clearing the flag so the next loop starts fresh, and its
// code is returned.
int runMessageLoop() {
    DisplayBackend* b = g_backend.load();
    if (!b) return 0;
    b->loopBegin();
    for (;;) {
        windowCoreTurn(true);
        int code;
        if (windowCoreQuitPending(code)) {
            const std::lock_guard<std::mutex> hold(g_queueLock);
            g_quit = false;
            return code;
        }
        readInput(b);
    }
}

// Destroys the newest live top-level window again and again until none is left; each destroyWindow
// also removes the boxes that window owns.
void windowCoreReset() {
    for (;;) {
        Window* top = nullptr;
        for (const auto& w : g_windows)
            if (!w->dead && !w->parent) top = w.get();
        if (!top) break;
        destroyWindow(top);
    }
    // Then clears what is not tied to any window.
    g_timers.clear();
    g_capture = nullptr;
    {
        const std::lock_guard<std::mutex> hold(g_queueLock);
        g_queue.clear();
        g_quit = false;
        g_quitCode = 0;
    }
    if (g_dispatchDepth == 0) g_graveyard.clear();
}

// The fallback that procedures hand unhandled messages to: Attach accepts, Close destroys, Paint
// only validates, SetCursor applies the class cursor, SetFont stores the font, and every other
// message gives 0.
intptr_t defaultHandling(Window* w, const WinMsg& msg) {
    switch (msg.kind) {
        case MsgKind::Attach:
            return 1;
        case MsgKind::Close:
            // A Close handler that does not reach this keeps its window open.
            destroyWindow(w);
            return 0;
        case MsgKind::Paint:
            paintBegin(w);
            paintEnd(w);
            return 0;
        case MsgKind::SetCursor:
            if (!alive(w)) return 0;
            setCursorShape(w->cls ? w->cls->cursor : CursorShape::Arrow);
            return 1;
        case MsgKind::SetFont:
            if (!alive(w)) return 0;
            w->font = msg.font;
            if (msg.redraw) invalidate(w, true);
            return 0;
        default:
            return 0;
    }
}

// ---- Window properties ----

void moveWindow(Window* w, int x, int y, int width, int height, bool repaint) {
    if (!alive(w)) return;
    width = std::max(0, width);
    height = std::max(0, height);
    // A top-level window is clamped to its minimum and placed on the backend before the core
    // updates its rect.
    if (!w->parent) {
        width = std::max(width, w->minClient.cx);
        height = std::max(height, w->minClient.cy);
        if (DisplayBackend* b = g_backend.load()) b->place(w, x, y, width, height);
    }
    const Size before = clientSize(w);
    // The rect takes the clamped size, so a top-level window asked for 50 x 50 with a minimum of
    // 200 x 100 ends up 200 x 100.
    w->rect = Rect{x, y, x + width, y + height};
    // A child's move changes its parent's picture, and a top-level window's move changes its own
    // frame.
    markFrameDirty(w->parent ? w->parent : w);
    // A change of size repaints the window and sends Size; a pure move repaints only when repaint
    // is asked for.
    if (before.cx != width || before.cy != height) {
        fitCanvas(w);
        invalidate(w, true);
        sendSize(w);
    } else if (repaint) {
        invalidate(w, true);
    }
}

void setWindowText(Window* w, const std::wstring& text) {
    if (!alive(w)) return;
    // A top-level title goes to the backend only when it changes. A child's text is stored every
    // time, and built-in classes repaint every time.
    if (!w->parent) {
        if (w->text == text) return;
        w->text = text;
        if (DisplayBackend* b = g_backend.load()) b->setTitle(w, text);
        return;
    }
    w->text = text;
    // Also with the same text: a label takes its colours when it paints, and whoever sets
    // its text may have changed them.
    if (w->cls->builtinLabel || w->cls->builtinButton) invalidate(w, true);
}

// Each of these accessors returns an empty value for a window that is not alive.
std::wstring windowText(Window* w) { return alive(w) ? w->text : std::wstring(); }
Rect clientRect(Window* w) {
    if (!alive(w)) return Rect{};
    const Size s = clientSize(w);
    return Rect{0, 0, s.cx, s.cy};
}
Rect windowRect(Window* w) { return alive(w) ? w->rect : Rect{}; }
Window* parentOf(Window* w) { return alive(w) ? w->parent : nullptr; }
int controlId(Window* w) { return alive(w) ? w->id : 0; }
unsigned windowStyle(Window* w) { return alive(w) ? w->style : 0; }
void setUserData(Window* w, void* data) {
    if (alive(w)) w->user = data;
}
void* userData(Window* w) { return alive(w) ? w->user : nullptr; }
FontRef windowFont(Window* w) { return alive(w) ? w->font : FontRef(); }

// ---- Painting ----

void invalidate(Window* w, bool erase) {
    if (!alive(w)) return;
    w->invalid = true;
    // Erasing accumulates: once requested, it stays until paintBegin consumes it, even if a later
    // invalidate passes false.
    w->erase = w->erase || erase;
}

// Paints at once instead of waiting for the loop, either the window alone or its whole subtree,
// and then presents its top-level frame.
void redrawNow(Window* w, bool erase, bool allChildren) {
    if (!alive(w)) return;
    std::vector<Window*> list;
    if (allChildren) subtree(w, list);
    else list.push_back(w);
    for (Window* x : list) invalidate(x, erase);
    paintWindows(list);
    presentIfDirty(topOf(w));
}

// Fits the canvas first in case the size changed, then clears invalid and sets validated before
// erasing, so paintWindows can tell the procedure validated the window itself. Returns null if the
// window died during EraseBackground.
Canvas* paintBegin(Window* w) {
    if (!alive(w)) return nullptr;
    fitCanvas(w);
    w->invalid = false;
    w->validated = true;
    if (w->erase) {
        w->erase = false;
        // The result is not examined; whatever the handler draws stays on the canvas for the paint
        // that follows.
        sendMessage(w, WinMsg{MsgKind::EraseBackground});
    }
    return alive(w) ? w->canvas.get() : nullptr;
}

// Only marks the top-level frame dirty; composition waits for presentIfDirty.
void paintEnd(Window* w) {
    if (alive(w)) markFrameDirty(w);
}

// Accepts child windows too. It sets visible, tells the backend only for a top-level window, sends
// any missing Size, then paints the subtree and presents at once.
void showWindow(Window* top) {
    if (!alive(top)) return;
    if (!top->visible) {
        top->visible = true;
        if (!top->parent) {
            if (DisplayBackend* b = g_backend.load()) b->show(top);
        }
        markFrameDirty(top);
    }
    if (!top->sizeSent) sendSize(top);
    if (!alive(top)) return;
    std::vector<Window*> list;
    subtree(top, list);
    paintWindows(list);
    presentIfDirty(topOf(top));
}

void windowCoreExposed(Window* top) {
    if (!alive(top)) return;
    // Forces a new composition even when nothing changed, because the backend has lost its copy.
    top->frameDirty = true;
    presentIfDirty(top);
}

// ---- Input ----

namespace {

// The topmost visible window under (x, y) of w's client area, with the point in its
// client coordinates.
Window* hitTest(Window* w, int& x, int& y) {
    // Children are checked in creation order, the first being topmost, so the first one containing
    // the point wins. The point is made relative to that child at each step: (110, 45) over a
    // child at (100, 40) becomes (10, 5). With no child hit, the result is w.
    for (Window* c : w->children) {
        if (!c->visible || c->dead) continue;
        if (c->rect.contains(x, y)) {
            x -= c->rect.left;
            y -= c->rect.top;
            return hitTest(c, x, y);
        }
    }
    return w;
}

}  // namespace

void windowCoreMouse(Window* top, MsgKind kind, int x, int y) {
    if (!alive(top)) return;
    // The pointer is recorded even while the window is disabled, so pointerOver stays correct
    // while a box is open.
    top->pointerIn = true;
    top->pointer = Point{x, y};
    if (top->disabled) return;  // a warning box is open over it
    Window* target;
    // While a window holds the capture, every event goes to it, in coordinates relative to its
    // origin, and hit testing and cursor setting are skipped.
    if (alive(g_capture)) {
        target = g_capture;
        const Point o = originInTop(target);
        x -= o.x;
        y -= o.y;
    } else {
        target = hitTest(top, x, y);
        if (kind == MsgKind::MouseMove || kind == MsgKind::MouseDown) sendMessage(target, WinMsg{MsgKind::SetCursor});
    }
    WinMsg m{kind};
    m.x = x;
    m.y = y;
    sendMessage(target, m);
}

// Ignored when the size has not changed. Otherwise the rect keeps its left and top, and a full
// repaint and a Size message follow.
void windowCoreResized(Window* top, int cw, int ch) {
    if (!alive(top)) return;
    const Size before = clientSize(top);
    if (before.cx == cw && before.cy == ch) return;
    top->rect.right = top->rect.left + std::max(0, cw);
    top->rect.bottom = top->rect.top + std::max(0, ch);
    fitCanvas(top);
    top->frameDirty = true;
    invalidate(top, true);
    sendSize(top);
}

// Minimising sends Size with minimized set and no size filled in. Restoring sends the current
// client size and marks the frame, since painting skips minimised windows.
void windowCoreMinimized(Window* top, bool minimized) {
    if (!alive(top)) return;
    WinMsg m{MsgKind::Size};
    m.minimized = minimized;
    if (!minimized) {
        const Size s = clientSize(top);
        m.x = s.cx;
        m.y = s.cy;
        top->frameDirty = true;
    }
    sendMessage(top, m);
}

// Refused while a warning box is open over the window.
void windowCoreCloseRequest(Window* top) {
    if (alive(top) && !top->disabled) sendMessage(top, WinMsg{MsgKind::Close});
}

void windowCorePointerLeft(Window* top) {
    if (alive(top)) top->pointerIn = false;
}

// Keys go only to a top-level window, never to a child, and not while a box is open over it.
void windowCoreKey(Window* top, int key) {
    if (!alive(top) || top->parent || top->disabled) return;
    WinMsg m{MsgKind::KeyDown};
    m.id = key;
    sendMessage(top, m);
}

// Replaces any earlier capture without releasing it, and asks the backend once more to keep
// reporting the pointer.
void setCapture(Window* w) {
    if (!alive(w)) return;
    g_capture = w;
    if (DisplayBackend* b = g_backend.load()) b->captureMouse(true);
}

void releaseCapture() {
    if (!g_capture) return;
    g_capture = nullptr;
    if (DisplayBackend* b = g_backend.load()) b->captureMouse(false);
}

Window* captureWindow() { return alive(g_capture) ? g_capture : nullptr; }

// Uses the last position given to the top-level window, converted into w's client coordinates; it
// gives false once the pointer has left.
bool pointerOver(Window* w, int& x, int& y) {
    if (!alive(w)) return false;
    const Window* top = topOf(w);
    if (!top->pointerIn) return false;
    const Point o = originInTop(w);
    x = top->pointer.x - o.x;
    y = top->pointer.y - o.y;
    return true;
}

void setCursorShape(CursorShape shape) {
    if (DisplayBackend* b = g_backend.load()) b->setCursor(shape);
}

bool isMinimized(Window* w) {
    DisplayBackend* b = g_backend.load();
    return b && alive(w) && b->isMinimized(topOf(w));
}

// ---- Timers ----

void setTimer(Window* w, int id, int periodMs) {
    DisplayBackend* b = g_backend.load();
    if (!b || !alive(w)) return;
    periodMs = std::max(periodMs, kMinTimerPeriodMs);
    const uint64_t due = b->nowMs() + uint64_t(periodMs);
    // Setting an existing (w, id) again restarts it from now with the new period instead of adding
    // a second timer.
    for (Timer& t : g_timers)
        if (t.w == w && t.id == id) {
            t.periodMs = periodMs;
            t.dueMs = due;
            return;
        }
    g_timers.push_back(Timer{w, id, periodMs, due});
}

// Does not check alive(); removing a timer that does not exist does nothing.
void killTimer(Window* w, int id) {
    g_timers.erase(std::remove_if(g_timers.begin(), g_timers.end(), [&](const Timer& t) { return t.w == w && t.id == id; }),
                   g_timers.end());
}

// Sends the Timer outside the schedule and leaves its due time unchanged.
bool windowCoreFireTimer(Window* w, int id) {
    if (!windowCoreTimerPeriod(w, id)) return false;
    WinMsg m{MsgKind::Timer};
    m.id = id;
    sendMessage(w, m);
    return true;
}

int windowCoreTimerPeriod(Window* w, int id) {
    for (const Timer& t : g_timers)
        if (t.w == w && t.id == id) return t.periodMs;
    return 0;
}

// ---- Built-in classes ----

namespace {

intptr_t labelProc(Window* w, const WinMsg& msg) {
    switch (msg.kind) {
        case MsgKind::Paint: {
            Canvas* dc = paintBegin(w);
            if (!dc) return 0;
            // The default colours, which are used unless the parent answers the query.
            LabelColours info{w, dc, rgb(0, 0, 0), rgb(255, 255, 255), false};
            WinMsg ask{MsgKind::LabelColoursQuery};
            ask.labelColours = &info;
            // If the parent answers 0, anything it wrote into info is thrown away and the defaults
            // are restored.
            if (!sendMessage(w->parent, ask)) info = LabelColours{w, dc, rgb(0, 0, 0), rgb(255, 255, 255), false};
            const Rect r = clientRect(w);
            dc->fillRect(r, info.background);
            // Each canvas setting changed for the text is restored afterwards, in reverse order.
            FontRef oldFont = dc->setFont(w->font);
            const Rgb oldColor = dc->setTextColor(info.textColor);
            const bool oldTransparent = dc->setTransparentText(info.transparentText);
            const Rgb oldBack = dc->setTextBackground(info.background);
            // A cell taller than the label would cut off what lies below the baseline
            // (underscores, descenders): raise the text as far as the font's ink allows.
            const TextMetrics tm = dc->textMetrics();
            Rect cell = r;
            // For example, with ascent 14, ink descent 4 and height 15, below is 3. With ink
            // ascent 11 the room above is 3, so the cell moves up 3; with ink ascent 13 it moves
            // up only 1.
            const int below = tm.ascent + tm.inkDescent - r.height();
            if (below > 0) cell.top -= std::min(below, std::max(0, tm.ascent - tm.inkAscent));
            dc->drawText(cell, w->text, ((w->style & StyleRightAlign) ? TextRight : TextLeft) | TextTop | TextSingleLine);
            dc->setTextBackground(oldBack);
            dc->setTransparentText(oldTransparent);
            dc->setTextColor(oldColor);
            dc->setFont(std::move(oldFont));
            paintEnd(w);
            return 0;
        }
        default:
            return defaultHandling(w, msg);
    }
}

// A plain push button's look, for buttons that are not parent-drawn.
void paintPlainButton(Window* w, Canvas& dc) {
    const Rect r = clientRect(w);
    const Pen oldPen = dc.setPen(Pen{rgb(100, 100, 100), 1});
    // A different fill while the button is pressed.
    const Brush oldBrush = dc.setBrush(Brush{w->pressed ? rgb(200, 200, 200) : rgb(225, 225, 225)});
    dc.rectangle(r);
    FontRef oldFont = dc.setFont(w->font);
    const bool oldTransparent = dc.setTransparentText(true);
    const Rgb oldColor = dc.setTextColor(rgb(0, 0, 0));
    dc.drawText(r, w->text, TextCenter | TextVCenter | TextSingleLine);
    dc.setTextColor(oldColor);
    dc.setTransparentText(oldTransparent);
    dc.setFont(std::move(oldFont));
    dc.setBrush(oldBrush);
    dc.setPen(oldPen);
}

intptr_t buttonProc(Window* w, const WinMsg& msg) {
    switch (msg.kind) {
        case MsgKind::Paint: {
            Canvas* dc = paintBegin(w);
            if (!dc) return 0;
            // A parent-drawn button leaves its whole look to the parent's DrawButton handler.
            if (w->style & StyleDrawnByParent) {
                ButtonPaint item{w->id, w, dc, clientRect(w)};
                WinMsg m{MsgKind::DrawButton};
                m.id = w->id;
                m.buttonPaint = &item;
                sendMessage(w->parent, m);
            } else {
                paintPlainButton(w, *dc);
            }
            paintEnd(w);
            return 0;
        }
        case MsgKind::MouseDown:
            // The press captures the pointer, so the release reaches this button even when it
            // happens outside it.
            setCapture(w);
            w->pressed = true;
            invalidate(w, false);
            return 0;
        case MsgKind::MouseUp: {
            // A release is ignored unless this button holds the capture.
            if (captureWindow() != w) return 0;
            releaseCapture();
            w->pressed = false;
            invalidate(w, false);
            // Command goes out only when the release lands inside the client area, so pressing,
            // dragging off and releasing cancels the click.
            if (clientRect(w).contains(msg.x, msg.y)) {
                WinMsg m{MsgKind::Command};
                m.id = w->id;
                m.code = 0;
                sendMessage(w->parent, m);
            }
            return 0;
        }
        case MsgKind::MouseMove:
            return 0;
        default:
            return defaultHandling(w, msg);
    }
}

}  // namespace

// ---- The warning box ----
//
// Drawn like the desktop's own message boxes: white above, a light band below with the OK
// button at its right, a 32-pixel warning sign (a yellow triangle with a black "!") left of
// the text, which is one line in the box's font.

namespace {

constexpr int kBoxOk = 1;  // the OK button's id
constexpr int kBoxMargin = 24;
constexpr int kBoxIcon = 32;
constexpr int kBoxIconGap = 12;
constexpr int kBoxBandH = 44;
constexpr int kBoxButtonW = 88, kBoxButtonH = 26, kBoxButtonGap = 12;
constexpr int kBoxMinW = 240;
constexpr Rgb kBoxBack = rgb(255, 255, 255);
constexpr Rgb kBoxBand = rgb(240, 240, 240);
constexpr Rgb kBoxTextColor = rgb(0, 0, 0);
constexpr Rgb kSignFill = rgb(255, 200, 0);
constexpr Rgb kSignEdge = rgb(176, 124, 0);
constexpr Rgb kSignMark = rgb(0, 0, 0);

// Lives on messageBoxWarning's stack for as long as the box's loop runs; boxProc reaches it
// through the window's user data.
struct BoxState {
    std::wstring text;
    FontRef font;
    Size client{0, 0};
    Rect icon, textCell, band, button;
};

// Places the box's parts for its text.
void layoutBox(BoxState& st) {
    // A 1 x 1 canvas that serves only to measure the text in the box's font.
    auto measure = Canvas::create(1, 1);
    measure->setFont(st.font);
    const Size ext = measure->textExtent(st.text);
    const int contentH = kBoxMargin + std::max(kBoxIcon, ext.cy) + kBoxMargin;
    // For text measuring 200 x 16: the content height is 24 + 32 + 24 = 80, the width is 24 + 32 +
    // 12 + 200 + 24 = 292 (above the 240 minimum), and the client is 292 x 124.
    const int w = std::max({kBoxMargin + kBoxIcon + kBoxIconGap + ext.cx + kBoxMargin, kBoxMinW,
                            kBoxButtonGap + kBoxButtonW + kBoxButtonGap});
    st.client = Size{w, contentH + kBoxBandH};
    const int mid = contentH / 2;
    // The icon and the text are both centred on the middle line of the content area.
    st.icon = Rect{kBoxMargin, mid - kBoxIcon / 2, kBoxMargin + kBoxIcon, mid - kBoxIcon / 2 + kBoxIcon};
    const int tx = st.icon.right + kBoxIconGap;
    st.textCell = Rect{tx, mid - ext.cy / 2, w - kBoxMargin, mid - ext.cy / 2 + ext.cy};
    st.band = Rect{0, contentH, w, contentH + kBoxBandH};
    const int by = contentH + (kBoxBandH - kBoxButtonH) / 2;
    // The OK button sits at the right of the band; with width 292 it spans x 192 to 280 and y 80 +
    // 9 = 89 to 115.
    st.button = Rect{w - kBoxButtonGap - kBoxButtonW, by, w - kBoxButtonGap, by + kBoxButtonH};
}

void paintWarningSign(Canvas& dc, const Rect& r) {
    // A triangle symmetric about the box's middle column, point up.
    const Point tri[3] = {{r.left + kBoxIcon / 2, r.top + 1}, {r.right, r.bottom - 2}, {r.left, r.bottom - 2}};
    const Pen oldPen = dc.setPen(Pen{kSignEdge, 1});
    const Brush oldBrush = dc.setBrush(Brush{kSignFill});
    dc.polygon(tri, 3);
    dc.setBrush(oldBrush);
    dc.setPen(oldPen);
    const int cx = r.left + kBoxIcon / 2;
    // Two bars 4 pixels wide, centred on the same column as the triangle's tip.
    dc.fillRect(Rect{cx - 2, r.top + 10, cx + 2, r.top + 21}, kSignMark);
    dc.fillRect(Rect{cx - 2, r.top + 23, cx + 2, r.top + 27}, kSignMark);
}

void paintBox(Window* w, Canvas& dc, const BoxState& st) {
    const Rect r = clientRect(w);
    dc.fillRect(r, kBoxBack);
    dc.fillRect(st.band, kBoxBand);
    paintWarningSign(dc, st.icon);
    FontRef oldFont = dc.setFont(st.font);
    const bool oldTransparent = dc.setTransparentText(true);
    const Rgb oldColor = dc.setTextColor(kBoxTextColor);
    dc.drawText(st.textCell, st.text, TextLeft | TextTop | TextSingleLine);
    dc.setTextColor(oldColor);
    dc.setTransparentText(oldTransparent);
    dc.setFont(std::move(oldFont));
}

intptr_t boxProc(Window* w, const WinMsg& msg) {
    // Null until Create stores the state, which is why Paint checks it.
    auto* st = static_cast<BoxState*>(userData(w));
    switch (msg.kind) {
        case MsgKind::Create: {
            // The BoxState arrives through the creation parameter, which messageBoxWarning sets.
            st = static_cast<BoxState*>(msg.param);
            setUserData(w, st);
            WindowCreate c;
            c.className = "Button";
            c.text = L"OK";
            c.style = StyleVisible;
            c.x = st->button.left;
            c.y = st->button.top;
            c.w = st->button.width();
            c.h = st->button.height();
            c.parent = w;
            c.id = kBoxOk;
            // If the button could not be made, sendMessage drops the font message below, as it
            // does for any null window.
            Window* ok = createWindow(c);
            WinMsg font{MsgKind::SetFont};
            font.font = st->font;
            sendMessage(ok, font);
            return 0;
        }
        case MsgKind::Paint: {
            Canvas* dc = paintBegin(w);
            if (dc && st) paintBox(w, *dc, *st);
            paintEnd(w);
            return 0;
        }
        case MsgKind::EraseBackground:
            return 1;  // the paint covers every pixel
        case MsgKind::Command:
            // Clicking OK destroys the box, which ends messageBoxWarning's loop.
            if (msg.id == kBoxOk && msg.code == 0) destroyWindow(w);
            return 0;
        case MsgKind::KeyDown:
            // The box is a top-level window, so keys reach it; Enter, Space or Escape close it
            // just as OK does.
            if (msg.id == KeyEnter || msg.id == KeySpace || msg.id == KeyEscape) destroyWindow(w);
            return 0;
        default:
            return defaultHandling(w, msg);
    }
}

}  // namespace

void messageBoxWarning(Window* owner, const std::wstring& text, const std::wstring& caption) {
    DisplayBackend* b = g_backend.load();
    if (!b) return;
    // A box over a window that holds the pointer would leave the capture stuck.
    releaseCapture();
    // The box belongs to the owner's top-level window, whichever of its children was passed.
    Window* top = alive(owner) ? topOf(owner) : nullptr;
    // A true answer means the platform box was already shown and closed, so nothing else is done.
    if (b->platformBox(top, text, caption)) return;

    BoxState st;
    st.text = text;
    st.font = fontCreate(FontSpec{-12, 400, "Segoe UI", false});
    layoutBox(st);
    // Centred on the owner's client area, as it is on the display now; else on the display.
    Rect over{0, 0, 0, 0};
    int ox = 0, oy = 0;
    // For example, an owner client area at (100, 50) of 800 x 600 and a 292 x 124 box place the
    // box at (354, 288).
    if (top && b->windowPos(top, ox, oy)) {
        over = Rect{ox, oy, ox + top->rect.width(), oy + top->rect.height()};
    } else {
        const Size d = b->displaySize();
        over = Rect{0, 0, d.cx, d.cy};
    }
    WindowCreate c;
    c.className = kBoxClass;
    c.text = caption;
    c.style = 0;  // shown once it is known as a box
    c.w = st.client.cx;
    c.h = st.client.cy;
    c.x = over.left + (over.width() - c.w) / 2;
    c.y = over.top + (over.height() - c.h) / 2;
    c.param = &st;
    Window* box = createWindow(c);
    if (!box) return;
    // Set after creation, so the box has no owner during Create. boxOpened comes before
    // showWindow, so the backend can keep the box above its owner from the start.
    box->owner = top;
    b->boxOpened(box, top, text, caption);
    // Disabling the owner blocks its mouse input, keys and close until the box is gone.
    if (top) ++top->disabled;
    showWindow(box);

    // The loop's own turn, until the box is gone: every window keeps painting and every
    // timer keeps firing meanwhile. A quit ends it and stays pending.
    b->loopBegin();
    int code = 0;
    // When this is called from inside a procedure, the dispatch depth is above zero, so these
    // nested turns leave the graveyard alone.
    while (alive(box)) {
        windowCoreTurn(true);
        // A quit stops the box's loop without consuming the quit, so the outer runMessageLoop ends
        // too.
        if (windowCoreQuitPending(code) || !alive(box)) break;
        readInput(b);
    }
    // Destroys the box when a quit ended the loop first; otherwise the box is already gone and
    // this returns at once.
    destroyWindow(box);
    if (alive(top)) --top->disabled;
}

// ---- The rest of the services ----

bool frameExtents(Window* topLevel, Rect& extents) {
    DisplayBackend* b = g_backend.load();
    // Only for live top-level windows; children and dead windows give false.
    return b && alive(topLevel) && !topLevel->parent && b->frameExtents(topLevel, extents);
}

Size primaryDisplaySize() {
    DisplayBackend* b = g_backend.load();
    return b ? b->displaySize() : Size{0, 0};
}

void setDarkFrame(Window* topLevel) {
    DisplayBackend* b = g_backend.load();
    if (b && alive(topLevel) && !topLevel->parent) b->setDarkFrame(topLevel);
}

Window* windowCoreLastTopLevel() {
    // Walks from the newest window back, skipping children, owned windows and boxes.
    for (auto it = g_windows.rbegin(); it != g_windows.rend(); ++it)
        if (!(*it)->dead && !(*it)->parent && !(*it)->owner && (*it)->cls->proc != boxProc) return it->get();
    return nullptr;
}

Window* windowCoreBoxOf(Window* owner) {
    for (auto it = g_windows.rbegin(); it != g_windows.rend(); ++it)
        if (!(*it)->dead && !(*it)->parent && (*it)->cls->proc == boxProc && (*it)->owner == owner) return it->get();
    return nullptr;
}

// Composes on demand, even for a hidden or minimised window, which presentIfDirty would skip.
const Canvas* windowCoreFrame(Window* top) {
    if (!alive(top) || top->parent) return nullptr;
    if (top->frameDirty || !top->frame) compose(top);
    return top->frame.get();
}

// Returns a copy, so the caller may destroy windows while walking it.
std::vector<Window*> windowCoreChildren(Window* w) { return alive(w) ? w->children : std::vector<Window*>(); }
