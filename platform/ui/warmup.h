// Work that the first frame would otherwise do on the main thread, started on a thread of its own as
// soon as the application object exists, while the main thread reads the settings and the accounts:
// loading the font database (the font configuration with its files and the list of installed fonts),
// matching the fonts the first screens use, and whatever else the app hands it. Qt's font database
// lets one thread in at a time, so a main thread that asks for a font meanwhile waits for the answer
// rather than loading the configuration a second time. Made and destroyed on the main thread; the
// destructor waits for the work.
#pragma once

#include <QFont>
#include <QList>
#include <functional>
#include <future>
#include <thread>
#include <vector>

namespace platform::ui {

class Warmup {
public:
    // Runs the tasks one after the other, in order, on the worker. A task must be safe off the main
    // thread: no widgets, no pixmaps, nothing the main thread changes meanwhile.
    explicit Warmup(std::vector<std::function<void()>> tasks);
    ~Warmup();
    Warmup(const Warmup&) = delete;
    Warmup& operator=(const Warmup&) = delete;

    // Blocks until every task has run.
    void wait();

private:
    std::thread thread_;
};

// Reads the system's font configuration and the caches of its font folders on a thread of its own. It
// needs no application object, so it is started first thing in main(), while the loader and the
// application object's set-up run; the font database then finds the configuration loaded instead of
// reading its files itself. Made and destroyed on one thread; the destructor waits for the work.
class FontConfigurationLoad {
public:
    FontConfigurationLoad();
    ~FontConfigurationLoad();
    FontConfigurationLoad(const FontConfigurationLoad&) = delete;
    FontConfigurationLoad& operator=(const FontConfigurationLoad&) = delete;

    // Blocks until the configuration is loaded. Any thread.
    void wait() const;

private:
    std::shared_future<void> done_;
};

// Loads the font database and lays out a line of Russian and Latin text in each font, so that the
// families are matched, their fallbacks looked up and their files read. Any thread.
void warmFonts(const QList<QFont>& fonts);

} // namespace platform::ui
