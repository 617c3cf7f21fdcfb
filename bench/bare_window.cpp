// The baseline for start-up time and memory: a Qt Widgets window with nothing in it, of
// Talmira's size.
#include <QApplication>
#include <QWidget>

int main(int argc, char *argv[]) {
    QApplication application(argc, argv);
    QWidget window;
    window.setWindowTitle("Bare Qt window");
    window.resize(900, 500);
    window.show();
    return application.exec();
}
