// The reference of the window start-up benchmark: the least a Qt Widgets program does to
// show a window of the client's size. At its first paint it prints
// "first-paint CPU_SECONDS RESIDENT_KB", as zavrik does when asked, and quits. With
// --text it also draws a line of text (so that it loads fonts, as any window with words
// in it must), for a second, explaining comparison.

#include <QApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>

namespace {

long ResidentKilobytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::strtol(line.c_str() + 6, nullptr, 10);
        }
    }
    return -1;
}

class Window final : public QWidget {
public:
    explicit Window(bool text) : text_(text) {}

protected:
    void paintEvent(QPaintEvent* event) override {
        QPainter painter(this);
        painter.fillRect(event->rect(), QColor(32, 32, 32));
        if (text_) {
            painter.setPen(Qt::white);
            painter.drawText(rect(), Qt::AlignCenter, QStringLiteral("Клиент ICQ и XMPP"));
        }
        if (!reported_) {
            reported_ = true;
            const double cpu = static_cast<double>(std::clock()) / CLOCKS_PER_SEC;
            std::printf("first-paint %.4f %ld\n", cpu, ResidentKilobytes());
            std::fflush(stdout);
            QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        }
    }

private:
    const bool text_;
    bool reported_ = false;
};

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    Window window(argc > 1 && std::string(argv[1]) == "--text");
    window.resize(360, 640);
    window.show();
    return QApplication::exec();
}
