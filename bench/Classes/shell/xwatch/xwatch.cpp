// Starts a program and reports, as the X server tells it, when the program's first top-level window is
// mapped and when it is first drawn into (its first damage). Polling the window list from outside finds a
// window late by up to the polling step and by the cost of each look; these events arrive as they happen.
//
// Usage: xwatch [--after MS] [--log FILE] COMMAND [ARGS...]   (--log: the program's output goes to FILE)
// Prints one line on standard output once the window is drawn: "pid start map_ms damage_ms", where start
// is the wall-clock time in milliseconds since the epoch just before the program was started, and the
// other times count from it. With --after, it watches MS milliseconds more and also prints the time of the
// last damage in that span ("pid start map_ms damage_ms last_ms"). The program is left
// running; xwatch ends with status 1 when the program ends first or nothing is drawn within 30 s.
#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace {

double nowMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

// Waits up to timeoutMs for the next event; false when none came.
bool nextEvent(Display* dpy, XEvent& ev, double timeoutMs) {
    while (!XPending(dpy)) {
        if (timeoutMs <= 0)
            return false;
        pollfd pfd{ConnectionNumber(dpy), POLLIN, 0};
        const double t0 = nowMs();
        poll(&pfd, 1, int(timeoutMs) + 1);
        timeoutMs -= nowMs() - t0;
    }
    XNextEvent(dpy, &ev);
    return true;
}

bool childEnded(pid_t pid) {
    int status = 0;
    return waitpid(pid, &status, WNOHANG) == pid;
}

} // namespace

int main(int argc, char** argv) {
    int first = 1;
    std::optional<double> afterMs;
    const char* logPath = nullptr;
    for (; first + 1 < argc; first += 2) {
        if (std::strcmp(argv[first], "--after") == 0)
            afterMs = std::atof(argv[first + 1]);
        else if (std::strcmp(argv[first], "--log") == 0)
            logPath = argv[first + 1];
        else
            break;
    }
    if (first >= argc) {
        std::fprintf(stderr, "usage: xwatch [--after MS] [--log FILE] COMMAND [ARGS...]\n");
        return 2;
    }
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) {
        std::fprintf(stderr, "xwatch: no X display\n");
        return 1;
    }
    int damageEvent = 0, damageError = 0;
    if (!XDamageQueryExtension(dpy, &damageEvent, &damageError)) {
        std::fprintf(stderr, "xwatch: the X server has no DAMAGE extension\n");
        return 1;
    }
    const Window root = DefaultRootWindow(dpy);
    // Every window made on the root is announced to us before the program can map it.
    XSelectInput(dpy, root, SubstructureNotifyMask);
    XSync(dpy, False);

    timespec wall{};
    clock_gettime(CLOCK_REALTIME, &wall);
    const long long startEpochMs = (long long)wall.tv_sec * 1000 + wall.tv_nsec / 1000000;
    const double t0 = nowMs();
    const pid_t pid = fork();
    if (pid == 0) {
        close(ConnectionNumber(dpy));
        if (logPath) {
            const int fd = open(logPath, O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (fd < 0 || dup2(fd, 1) < 0 || dup2(fd, 2) < 0)
                _exit(127);
            close(fd);
        }
        execvp(argv[first], argv + first);
        std::perror("xwatch: exec");
        _exit(127);
    }
    if (pid < 0) {
        std::perror("xwatch: fork");
        return 1;
    }

    Window watched = 0;
    std::optional<double> mapped, drawn;
    double last = 0;
    double deadline = t0 + 30000;
    XEvent ev;
    while (nowMs() < deadline) {
        if (!nextEvent(dpy, ev, 50)) {
            if (!drawn && childEnded(pid)) {
                std::fprintf(stderr, "xwatch: the program ended before its window was drawn\n");
                return 1;
            }
            continue;
        }
        if (ev.type == CreateNotify && !watched && ev.xcreatewindow.parent == root &&
            !ev.xcreatewindow.override_redirect) {
            // Qt makes its top-level windows straight on the root, beside windows that are never shown (the
            // client leader, the clipboard's): every one is watched until one is mapped. A damage object
            // made now sees the first drawing whatever comes after.
            XSelectInput(dpy, ev.xcreatewindow.window, StructureNotifyMask);
            XDamageCreate(dpy, ev.xcreatewindow.window, XDamageReportNonEmpty);
        } else if (ev.type == MapNotify && !watched && ev.xmap.event == ev.xmap.window) {
            watched = ev.xmap.window;
            mapped = nowMs() - t0;
        } else if (ev.type == damageEvent + XDamageNotify) {
            auto* d = reinterpret_cast<XDamageNotifyEvent*>(&ev);
            if (d->drawable != watched) {
                XDamageSubtract(dpy, d->damage, None, None);
                continue;
            }
            // Damage before the map is the window's own set-up, not a drawing anyone sees.
            if (mapped) {
                last = nowMs() - t0;
                if (!drawn) {
                    drawn = last;
                    if (!afterMs)
                        break;
                    deadline = nowMs() + *afterMs;
                }
            }
            XDamageSubtract(dpy, d->damage, None, None);
        }
    }
    if (!drawn) {
        std::fprintf(stderr, "xwatch: no window was drawn within 30 s\n");
        return 1;
    }
    if (afterMs)
        std::printf("%d %lld %.1f %.1f %.1f\n", int(pid), startEpochMs, *mapped, *drawn, last);
    else
        std::printf("%d %lld %.1f %.1f\n", int(pid), startEpochMs, *mapped, *drawn);
    std::fflush(stdout);
    XCloseDisplay(dpy);
    return 0;
}
