// Watches a program from outside, as an X client that creates no window of its own: starts it,
// sees its first top-level window mapped and first drawn (DAMAGE), then plays clicks (XTEST) that
// open windows and times each to its first drawing, closes them as a window manager would, and
// reads the program's peak memory and mapped files at the end.
//
//   xwatch [--maps FILE] [--settle MS] [ACTION...] -- PROGRAM [ARG...]
//   ACTION: open:X,Y   click at root X,Y; wait for a new top-level window and its first drawing
//           close      ask the newest open window to close (WM_DELETE_WINDOW); wait until unmapped
//
// Prints "first_paint_ms T", "open_ms I T" per open, "peak_rss_kb N" and "rss_kb N".
// Times are from the moment before fork (or before the button press) to the DamageNotify.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xdamage.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <poll.h>
#include <set>
#include <signal.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

double NowMs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

// A window may be gone before our request for it arrives; that is no reason to stop.
int IgnoreErrors(Display *, XErrorEvent *)
{
    return 0;
}

struct Watch
{
    Display *display = nullptr;
    Window root = 0;
    int damageEvent = 0;
    std::map<Window, Damage> damages;
    std::set<Window> mapped;
    std::set<Window> seenMapped; // every top-level window ever mapped
    pid_t child = 0;

    void track(Window w)
    {
        if (damages.count(w))
            return;
        damages[w] = XDamageCreate(display, w, XDamageReportNonEmpty);
    }

    // Handles one event; returns the window first drawn after being mapped, if this event says so.
    Window handle(const XEvent &ev, Window *newlyMapped, Window *unmapped)
    {
        if (ev.type == CreateNotify && ev.xcreatewindow.parent == root &&
            !ev.xcreatewindow.override_redirect) {
            track(ev.xcreatewindow.window);
        } else if (ev.type == MapNotify && ev.xmap.event == root && !ev.xmap.override_redirect) {
            track(ev.xmap.window);
            mapped.insert(ev.xmap.window);
            if (!seenMapped.count(ev.xmap.window) && newlyMapped)
                *newlyMapped = ev.xmap.window;
            seenMapped.insert(ev.xmap.window);
        } else if ((ev.type == UnmapNotify && ev.xunmap.event == root) ||
                   (ev.type == DestroyNotify && ev.xdestroywindow.event == root)) {
            const Window w = ev.type == UnmapNotify ? ev.xunmap.window : ev.xdestroywindow.window;
            if (mapped.erase(w) && unmapped)
                *unmapped = w;
            if (ev.type == DestroyNotify)
                damages.erase(w);
        } else if (ev.type == damageEvent + XDamageNotify) {
            const auto &dn = reinterpret_cast<const XDamageNotifyEvent &>(ev);
            XDamageSubtract(display, dn.damage, None, None);
            if (mapped.count(dn.drawable))
                return dn.drawable;
        }
        return 0;
    }

    // Waits for the next event at most `timeoutMs`; false on timeout.
    bool next(XEvent &ev, double deadline)
    {
        while (!XPending(display)) {
            const double left = deadline - NowMs();
            if (left <= 0)
                return false;
            pollfd fd{ConnectionNumber(display), POLLIN, 0};
            poll(&fd, 1, int(left) + 1);
        }
        XNextEvent(display, &ev);
        return true;
    }

    bool childAlive() const { return child > 0 && kill(child, 0) == 0; }
};

long ProcStatusKb(pid_t pid, const char *key)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    const std::string prefix = std::string(key) + ":";
    while (std::getline(in, line))
        if (line.rfind(prefix, 0) == 0)
            return std::strtol(line.c_str() + prefix.size(), nullptr, 10);
    return -1;
}

void SaveMaps(pid_t pid, const std::string &file)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/maps");
    std::set<std::string> paths;
    std::string line;
    while (std::getline(in, line)) {
        const auto slash = line.find('/');
        if (slash != std::string::npos)
            paths.insert(line.substr(slash));
    }
    std::ofstream out(file);
    for (const auto &p : paths)
        out << p << '\n';
}

pid_t gChild = 0; // killed on failure, so that no program outlives its watcher

void Fail(const char *what)
{
    std::fprintf(stderr, "xwatch: %s\n", what);
    if (gChild > 0) {
        kill(gChild, SIGKILL);
        waitpid(gChild, nullptr, 0);
    }
    std::exit(2);
}

} // namespace

int main(int argc, char **argv)
{
    std::vector<std::string> actions;
    std::string mapsFile;
    int settleMs = 400;
    int i = 1;
    for (; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
        if (!std::strcmp(argv[i], "--maps") && i + 1 < argc)
            mapsFile = argv[++i];
        else if (!std::strcmp(argv[i], "--settle") && i + 1 < argc)
            settleMs = std::atoi(argv[++i]);
        else
            actions.emplace_back(argv[i]);
    }
    if (i + 1 >= argc)
        Fail("usage: xwatch [--maps FILE] [--settle MS] [open:X,Y|close]... -- PROGRAM [ARG...]");
    char **program = argv + i + 1;

    Watch w;
    w.display = XOpenDisplay(nullptr);
    if (!w.display)
        Fail("no X display");
    XSetErrorHandler(IgnoreErrors);
    int damageError = 0, xtest[4];
    if (!XDamageQueryExtension(w.display, &w.damageEvent, &damageError))
        Fail("the X server has no DAMAGE extension");
    if (!XTestQueryExtension(w.display, &xtest[0], &xtest[1], &xtest[2], &xtest[3]))
        Fail("the X server has no XTEST extension");
    w.root = DefaultRootWindow(w.display);
    XSelectInput(w.display, w.root, SubstructureNotifyMask);
    XSync(w.display, False);

    const double start = NowMs();
    w.child = fork();
    if (w.child == 0) {
        close(ConnectionNumber(w.display));
        execvp(program[0], program);
        _exit(127);
    }
    gChild = w.child;

    XEvent ev;
    Window mainWindow = 0;
    // The main window: the first top-level window mapped, timed at its first drawing.
    while (true) {
        if (!w.next(ev, start + 20000))
            Fail("no window drawn within 20 s");
        Window mappedNow = 0;
        const Window drawn = w.handle(ev, &mappedNow, nullptr);
        if (mappedNow && !mainWindow) {
            mainWindow = mappedNow;
            std::printf("map_ms %.3f\n", NowMs() - start);
        }
        if (drawn && drawn == mainWindow) {
            std::printf("first_paint_ms %.3f\n", NowMs() - start);
            break;
        }
    }

    // Lets start-up finish (first clock tick, deferred work) before the first click.
    auto settle = [&](int ms) {
        const double until = NowMs() + ms;
        while (w.next(ev, until))
            w.handle(ev, nullptr, nullptr);
    };
    settle(settleMs);

    std::vector<Window> open; // the stack of windows opened by clicks
    int opened = 0;
    for (const std::string &action : actions) {
        if (action.rfind("open:", 0) == 0) {
            int x = 0, y = 0;
            if (std::sscanf(action.c_str() + 5, "%d,%d", &x, &y) != 2)
                Fail("bad open:X,Y");
            XTestFakeMotionEvent(w.display, -1, x, y, CurrentTime);
            XSync(w.display, False);
            settle(100); // hover repaint of the button, not part of the opening
            const double t0 = NowMs();
            XTestFakeButtonEvent(w.display, 1, True, CurrentTime);
            XTestFakeButtonEvent(w.display, 1, False, CurrentTime);
            XFlush(w.display);
            Window target = 0;
            while (true) {
                if (!w.next(ev, t0 + 20000))
                    Fail("no window opened within 20 s of a click");
                Window mappedNow = 0;
                const Window drawn = w.handle(ev, &mappedNow, nullptr);
                if (mappedNow && !target)
                    target = mappedNow;
                if (drawn && drawn == target)
                    break;
            }
            std::printf("open_ms %d %.3f\n", ++opened, NowMs() - t0);
            open.push_back(target);
            settle(150);
        } else if (action == "close") {
            if (open.empty())
                Fail("close with no open window");
            const Window target = open.back();
            open.pop_back();
            XEvent msg{};
            msg.xclient.type = ClientMessage;
            msg.xclient.window = target;
            msg.xclient.message_type = XInternAtom(w.display, "WM_PROTOCOLS", False);
            msg.xclient.format = 32;
            msg.xclient.data.l[0] = long(XInternAtom(w.display, "WM_DELETE_WINDOW", False));
            msg.xclient.data.l[1] = CurrentTime;
            XSendEvent(w.display, target, False, NoEventMask, &msg);
            XFlush(w.display);
            const double t0 = NowMs();
            while (w.mapped.count(target)) {
                if (!w.next(ev, t0 + 20000))
                    Fail("a window did not close within 20 s");
                w.handle(ev, nullptr, nullptr);
            }
            settle(100);
        } else {
            Fail(("unknown action " + action).c_str());
        }
    }

    std::printf("peak_rss_kb %ld\n", ProcStatusKb(w.child, "VmHWM"));
    std::printf("rss_kb %ld\n", ProcStatusKb(w.child, "VmRSS"));
    if (!mapsFile.empty())
        SaveMaps(w.child, mapsFile);

    // Closes the main window as a window manager would, then makes sure the program is gone.
    if (mainWindow) {
        XEvent msg{};
        msg.xclient.type = ClientMessage;
        msg.xclient.window = mainWindow;
        msg.xclient.message_type = XInternAtom(w.display, "WM_PROTOCOLS", False);
        msg.xclient.format = 32;
        msg.xclient.data.l[0] = long(XInternAtom(w.display, "WM_DELETE_WINDOW", False));
        msg.xclient.data.l[1] = CurrentTime;
        XSendEvent(w.display, mainWindow, False, NoEventMask, &msg);
        XFlush(w.display);
    }
    for (int tries = 0; tries < 50; ++tries) {
        if (waitpid(w.child, nullptr, WNOHANG) == w.child) {
            w.child = 0;
            break;
        }
        usleep(100000);
    }
    gChild = w.child;
    if (w.child > 0)
        Fail("the program did not end when its main window was closed");
    XCloseDisplay(w.display);
    return 0;
}
