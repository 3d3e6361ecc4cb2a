#include "platform/ui/warmup.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <fontconfig/fontconfig.h>

namespace platform::ui {

Warmup::Warmup(std::vector<std::function<void()>> tasks)
    : thread_([tasks = std::move(tasks)] {
          for (const std::function<void()>& task : tasks) {
              if (task) {
                  task();
              }
          }
      }) {}

Warmup::~Warmup() {
    wait();
}

void Warmup::wait() {
    if (thread_.joinable()) {
        thread_.join();
    }
}

FontConfigurationLoad::FontConfigurationLoad()
    // The font database's own first step: once a configuration is current, it is used as it is.
    : done_(std::async(std::launch::async, [] { FcInit(); }).share()) {}

FontConfigurationLoad::~FontConfigurationLoad() {
    wait();
}

void FontConfigurationLoad::wait() const {
    done_.wait();
}

void warmFonts(const QList<QFont>& fonts) {
    // The whole list is read once for the process, whoever asks first.
    QFontDatabase::families();
    // Font engines are kept per thread, but the matches of families and their fallbacks are shared.
    static const QString sample = QStringLiteral("Контакты Чаты Профиль Tivra 0123456789");
    for (const QFont& font : fonts) {
        QFontMetricsF(font).horizontalAdvance(sample);
    }
}

} // namespace platform::ui
