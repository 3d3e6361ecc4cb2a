// Measures how long a window's program keeps its main thread from its event loop: every 10 ms it sends
// the window a _NET_WM_PING, as a window manager does, and times the answer, which a Qt program gives
// from its main thread's event handling. The longest answer is the longest the main thread was away
// (to within the 10 ms step).
//
// Usage: xping WINDOW SECONDS   (WINDOW in decimal or 0x hex)
// Prints "pings N answered M max_ms X p99_ms Y over100 Z" once SECONDS have passed; a ping still
// unanswered then counts with its age. Each answer over 100 ms is also told on standard error, as
// "xping: slow answer MS ms to the ping sent at T, xping away A ms" with T in ms of the monotonic clock
// (CLOCK_MONOTONIC), so it can be put beside what the program itself logs of that moment, and A the time
// xping itself was kept from running meanwhile (its loop wakes every 2 ms; on a loaded machine the
// meter may be the one waiting). The summary line ends with "self_max_ms": xping's longest such
// absence. Status 1 when the window is gone or never answers.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <utility>
#include <vector>

namespace {

double nowMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

// An answer slower than this is told one by one, and counted as "over100".
constexpr double kSlowMs = 100.0;

bool windowGone = false;

int onError(Display*, XErrorEvent* error) {
    if (error->error_code == BadWindow) {
        windowGone = true;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: xping WINDOW SECONDS\n");
        return 2;
    }
    const Window window = Window(std::strtoul(argv[1], nullptr, 0));
    const double seconds = std::atof(argv[2]);
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "xping: no display\n");
        return 1;
    }
    XSetErrorHandler(onError);
    const Window root = DefaultRootWindow(display);
    // The answer comes back to the root window, to the client that redirects its children as a window
    // manager does (the server hands an event sent with a redirect mask to that client alone). With no
    // window manager there, xping takes that part; a window mapped meanwhile is mapped as asked.
    XSelectInput(display, root, SubstructureRedirectMask | SubstructureNotifyMask);
    const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
    const Atom ping = XInternAtom(display, "_NET_WM_PING", False);

    std::map<long, double> waiting;
    std::vector<double> answers;
    long next = 1;
    int sent = 0;
    const double start = nowMs();
    double lastSend = -1e9;
    // xping's own absences over 10 ms: when each ended and how long it was.
    std::vector<std::pair<double, double>> away;
    double lastLoop = start;
    double selfMax = 0;
    // How long xping was away between `from` and `to`.
    const auto awayBetween = [&](double from, double to) {
        double sum = 0;
        for (const auto& [end, length] : away) {
            if (end > from && end - length < to) {
                sum += std::min(end, to) - std::max(end - length, from);
            }
        }
        return sum;
    };
    while (nowMs() - start < seconds * 1000.0 && !windowGone) {
        const double now = nowMs();
        // The loop asks to wake within 2 ms; the rest of a longer gap xping was not running.
        const double gap = now - lastLoop - 2.0;
        lastLoop = now;
        selfMax = std::max(selfMax, gap);
        if (gap > 10.0) {
            away.emplace_back(now, gap);
        }
        if (now - lastSend >= 10.0) {
            XEvent event{};
            event.xclient.type = ClientMessage;
            event.xclient.window = window;
            event.xclient.message_type = protocols;
            event.xclient.format = 32;
            event.xclient.data.l[0] = long(ping);
            event.xclient.data.l[1] = next; // the timestamp field carries the ping's number back
            event.xclient.data.l[2] = long(window);
            XSendEvent(display, window, False, NoEventMask, &event);
            XFlush(display);
            waiting[next++] = now;
            ++sent;
            lastSend = now;
        }
        pollfd fd{ConnectionNumber(display), POLLIN, 0};
        poll(&fd, 1, 2);
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (std::getenv("XPING_DEBUG")) {
                std::fprintf(stderr, "event %d window %lu\n", event.type, event.xany.window);
            }
            if (event.type == MapRequest) {
                XMapWindow(display, event.xmaprequest.window);
            } else if (event.type == ConfigureRequest) {
                XWindowChanges changes{event.xconfigurerequest.x,
                                       event.xconfigurerequest.y,
                                       event.xconfigurerequest.width,
                                       event.xconfigurerequest.height,
                                       event.xconfigurerequest.border_width,
                                       event.xconfigurerequest.above,
                                       event.xconfigurerequest.detail};
                XConfigureWindow(display, event.xconfigurerequest.window,
                                 unsigned(event.xconfigurerequest.value_mask), &changes);
            }
            if (event.type == ClientMessage && event.xclient.window == root &&
                Atom(event.xclient.data.l[0]) == ping) {
                const auto it = waiting.find(event.xclient.data.l[1]);
                if (it != waiting.end()) {
                    answers.push_back(nowMs() - it->second);
                    if (answers.back() > kSlowMs) {
                        std::fprintf(
                            stderr,
                            "xping: slow answer %.1f ms to the ping sent at %.1f, xping away %.1f ms\n",
                            answers.back(), it->second, awayBetween(it->second, nowMs()));
                    }
                    waiting.erase(it);
                }
            }
        }
    }
    const double end = nowMs();
    std::vector<double> all = answers;
    for (const auto& [number, when] : waiting) {
        // Sent within the last step: not yet due.
        if (end - when > 10.0) {
            all.push_back(end - when);
            if (end - when > kSlowMs) {
                std::fprintf(stderr,
                             "xping: slow answer %.1f ms to the ping sent at %.1f, xping away %.1f ms\n",
                             end - when, when, awayBetween(when, end));
            }
        }
    }
    if (windowGone || answers.empty()) {
        std::fprintf(stderr, "xping: %s\n", windowGone ? "the window is gone" : "no answer");
        return 1;
    }
    std::sort(all.begin(), all.end());
    const double p99 = all[std::min(all.size() - 1, size_t(double(all.size()) * 0.99))];
    const long over = std::count_if(all.begin(), all.end(), [](double ms) { return ms > kSlowMs; });
    std::printf("pings %d answered %zu max_ms %.1f p99_ms %.1f over100 %ld self_max_ms %.1f\n", sent,
                answers.size(), all.back(), p99, over, std::max(selfMax, 0.0));
    XCloseDisplay(display);
    return 0;
}
