// Shows the kit's pictures and widgets page by page; with --out DIR writes each page as DIR/NAME.png.
#include "Classes/uikit/appearance/appearancemanager.h"
#include "Classes/uikit/appearance/jeansstyle.h"
#include "Classes/uikit/artwork/artwork.h"
#include "platform/ui/animation.h"
#include "tests/gallery/pages.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QScrollArea>
#include <QTabWidget>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("tivra-gallery"));
    QCommandLineParser parser;
    parser.addHelpOption();
    QCommandLineOption out(QStringLiteral("out"), QStringLiteral("Write every page as a PNG file into DIR."),
                           QStringLiteral("DIR"));
    QCommandLineOption only(QStringLiteral("page"), QStringLiteral("Only the page NAME."),
                            QStringLiteral("NAME"));
    parser.addOption(out);
    parser.addOption(only);
    parser.process(app);
    uikit::JeansStyle::install();
    // Set before a page is built, and only for --out, where each page is grabbed right after one
    // round of events and an animation would have no time to run to its end.
    platform::ui::Animator::setInstant(parser.isSet(out));

    const auto pages = gallery::allPages();
    if (parser.isSet(out)) {
        QDir().mkpath(parser.value(out));
        for (const auto& page : pages) {
            // The name must equal the page's name in full and in the same case. The filter belongs
            // to the export; the tabbed window below shows all the pages.
            if (parser.isSet(only) && page.name != parser.value(only)) {
                continue;
            }
            QWidget* widget = page.make();
            widget->setAttribute(Qt::WA_DontShowOnScreen);
            widget->show();
            // Layout and paint events queued by show() are handled here, so that grab() takes the
            // page at its final size.
            QApplication::processEvents();
            const QString file = QDir(parser.value(out)).filePath(page.name + QStringLiteral(".png"));
            if (!widget->grab().save(file)) {
                qWarning("could not write %s", qPrintable(file));
                return 1;
            }
            // A page comes without a parent, so this loop owns it and frees it before the next one
            // is built.
            delete widget;
        }
        return 0;
    }
    QTabWidget tabs;
    for (const auto& page : pages) {
        // The scroll area takes over the page and the tab widget takes over the scroll area, so
        // nothing is deleted by hand here.
        auto* scroll = new QScrollArea;
        scroll->setWidget(page.make());
        tabs.addTab(scroll, page.name);
    }
    tabs.resize(900, 700);
    tabs.show();
    return app.exec();
}
