#include <QApplication>

#include "catalogue/RunState.h"
#include "windows/Resources.h"
#include "windows/korvani.h"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    // The application title; no display name, so window captions stay exactly as given.
    QApplication::setApplicationName(QStringLiteral("Korvani"));
    QApplication::setDesktopFileName(QStringLiteral("org.korvani.Korvani"));
    QApplication::setWindowIcon(korvani::programIcon());

    korvani::RunState state;
    korvani::TMainForm mainForm(state);
    mainForm.show();
    return QApplication::exec();
}
