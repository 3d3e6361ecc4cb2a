// An empty Qt Widgets window, 360x640, titled "Blank": what any Qt Widgets app costs before its own work.
#include <QApplication>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Blank"));
    window.resize(360, 640);
    window.show();
    return QApplication::exec();
}
