#include <QApplication>

#include "windows/korvani.h"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Korvani"));
    QApplication::setApplicationDisplayName(QStringLiteral("Korvani"));

    korvani::RunState state;
    korvani::TMainForm mainForm(state);
    mainForm.show();
    return QApplication::exec();
}
