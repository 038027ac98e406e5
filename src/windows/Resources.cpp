#include "windows/Resources.h"

#include <QtGlobal>

// Outside any namespace, as the resource initialiser has to be.
static void initKorvaniResources() {
    Q_INIT_RESOURCE(korvani);
}

namespace korvani {

void loadResources() {
    static const bool once = [] {
        initKorvaniResources();
        return true;
    }();
    (void)once;
}

QIcon programIcon() {
    loadResources();
    return QIcon(QStringLiteral(":/icons/korvani.svg"));
}

}  // namespace korvani
