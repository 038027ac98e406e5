#include "platform/Placer.h"

#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPainter>
#include <QPalette>
#include <QPointer>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollArea>
#include <QStandardPaths>
#include <QStyle>
#include <algorithm>
#include <cmath>
#include <exception>
#include <map>
#include <string>
#include <vector>

#include "platform/Accessibility.h"
#include "storage/AtomicWrite.h"
#include "storage/ReadOnlyFile.h"

namespace korvani {
namespace {

QStringList familiesOf(Face face) {
    switch (face) {
        case Face::Arial:
            return {"Arial", "Liberation Sans", "Arimo", "DejaVu Sans"};
        case Face::BookAntiqua:
            return {"Book Antiqua",     "Palatino Linotype", "P052",
                    "TeX Gyre Pagella", "Liberation Serif",  "DejaVu Serif"};
        case Face::Garamond:
            return {"Garamond", "EB Garamond", "Liberation Serif", "DejaVu Serif"};
        case Face::MsSansSerif:
        case Face::System:
            return {"MS Sans Serif", "Liberation Sans", "DejaVu Sans"};
    }
    // Reached only by a value outside the enum. A new Face needs a case above, since makeFont
    // takes the first family and needs a list that is not empty.
    return {};
}

// One direction of a control's place: its start and length, with the window that much larger.
std::pair<int, int> kept(int start, int length, Keep keep, int grown, int tableLength) {
    switch (keep) {
        case Keep::Start:
            break;
        case Keep::End:
            return {start + grown, length};
        case Keep::Stretch:
            return {start, std::max(0, length + grown)};
        case Keep::Spread: {
            const double share = (start + length / 2.0) / std::max(1, tableLength);
            return {start + static_cast<int>(std::lround(grown * share)), length};
        }
    }
    return {start, length};
}

constexpr char SizesSignature[] = "# Korvani window sizes";

QString sizesPath() {
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return config.isEmpty() ? QString() : config + QStringLiteral("/korvani/window-sizes");
}

struct SizesFile {
    bool ours = false;  // absent, or ours: may be written
    std::map<QString, QSize> sizes;
};

SizesFile readSizes() {
    const QString path = sizesPath();
    if (path.isEmpty()) {
        return {};
    }
    // A link, a folder or a large file under our name is someone else's.
    ReadOnlyFile file(FileOps::system(), QFile::encodeName(path).toStdString(),
                      {.followLinks = false});
    if (file.missing()) {
        return {true, {}};
    }
    std::string bytes;
    bool tooLarge = false;
    if (!file.isOpen() || file.size() > 4096 || file.readToEnd(bytes, 4096, tooLarge) != 0 ||
        tooLarge) {
        return {};
    }
    const QList<QByteArray> lines = QByteArray::fromStdString(bytes).split('\n');
    if (lines.first() != SizesSignature) {
        return {};
    }
    SizesFile out{true, {}};
    static const QRegularExpression entry(QStringLiteral("^([a-z]+) ([0-9]{1,5})x([0-9]{1,5})$"));
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QRegularExpressionMatch m = entry.match(QString::fromLatin1(lines[i]));
        const QSize size(m.captured(2).toInt(), m.captured(3).toInt());
        if (m.hasMatch() && !size.isEmpty()) {
            out.sizes[m.captured(1)] = size;
        }
    }
    return out;
}

void writeSize(const QString& name, QSize size) {
    SizesFile file = readSizes();
    if (!file.ours) {
        return;
    }
    file.sizes[name] = size;
    const QString path = sizesPath();
    QDir().mkpath(QFileInfo(path).path());
    QByteArray text = QByteArray(SizesSignature) + '\n';
    for (const auto& [n, s] : file.sizes) {
        text += QStringLiteral("%1 %2x%3\n").arg(n).arg(s.width()).arg(s.height()).toLatin1();
    }
    // Whole or not at all: a half-written file would be foreign next time. A size that cannot
    // be kept is no loss worth a word.
    try {
        writeFileAtomically(FileOps::system(), QFile::encodeName(path).toStdString(),
                            text.toStdString());
    } catch (const std::exception&) {
    }
}

// Notes a window's size when it is first shown and keeps it when it is hidden, if the user
// changed it meanwhile.
class SizeKeeper : public QObject {
public:
    SizeKeeper(QWidget* window, QString name) : QObject(window), name_(std::move(name)) {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* window = static_cast<QWidget*>(watched);
        if (event->type() == QEvent::Show && !opened_.isValid()) {
            opened_ = window->size();
        } else if (event->type() == QEvent::Hide && opened_.isValid() &&
                   window->size() != opened_ &&
                   (window->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)) == 0) {
            writeSize(name_, window->size());
            opened_ = window->size();
        }
        return false;
    }

private:
    QString name_;
    QSize opened_;
};

// Keeps a scroll area as large as the window it fills.
class AreaFiller : public QObject {
public:
    AreaFiller(QWidget* window, QWidget* area) : QObject(area), area_(area) {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Resize) {
            area_->setGeometry(static_cast<QWidget*>(watched)->rect());
        }
        return false;
    }

private:
    QWidget* area_;
};

}  // namespace

QSize keptWindowSize(const QString& name) {
    const SizesFile file = readSizes();
    const auto at = file.sizes.find(name);
    return at == file.sizes.end() ? QSize() : at->second;
}

void keepWindowSize(QWidget* window, const QString& name) {
    new SizeKeeper(window, name);
}

// Watches the window's size and moves its controls from their table places to the edges they
// keep to.
class Placer::EdgeKeeper : public QObject {
public:
    EdgeKeeper(QWidget* window, QSize tableSize)
        : QObject(window), window_(window), sheet_(window), table_(tableSize) {
        window->installEventFilter(this);
    }

    QSize tableSize() const { return table_; }
    QWidget* sheet() const { return sheet_; }

    // From the control's place now, which is its table place.
    void keep(QWidget* control, Edges edges) {
        for (Kept& k : kept_) {
            if (k.control == control) {
                k = {control, control->geometry(), edges};
                return;
            }
        }
        kept_.push_back({control, control->geometry(), edges});
    }

    // Moves the controls onto a sheet no smaller than smallest inside a scroll area that fills
    // the window, for a screen smaller than the window can go: the window then fits, and what
    // it cannot show is scrolled to. A control given the focus is scrolled to.
    void scrollWhenSmallerThan(QSize smallest) {
        if (sheet_ != window_) {
            return;
        }
        auto* area = new QScrollArea(window_);
        area->setObjectName(QStringLiteral("scrolledSheet"));
        area->setFrameShape(QFrame::NoFrame);
        area->setFocusPolicy(Qt::NoFocus);  // no stop of its own in the Tab chain
        area->setWidgetResizable(true);
        auto* sheet = new QWidget;
        sheet->setObjectName(QStringLiteral("sheet"));
        sheet->setAutoFillBackground(true);
        sheet->setMinimumSize(smallest);
        leaveOutHiddenChildren(sheet);
        // In stacking order, so what lay behind another control still does.
        const QObjectList children = window_->children();  // a copy: setParent changes it
        for (QObject* child : children) {
            auto* control = qobject_cast<QWidget*>(child);
            if (control == nullptr || control == area || control->isWindow()) {
                continue;
            }
            const bool shown = !control->isHidden();
            const QRect at = control->geometry();
            control->setParent(sheet);
            control->setGeometry(at);
            control->setVisible(shown);
        }
        window_->removeEventFilter(this);
        sheet->installEventFilter(this);
        sheet_ = sheet;
        area->setWidget(sheet);
        area->setGeometry(window_->rect());
        new AreaFiller(window_, area);
        // An Alt letter or a click that gives a control the focus shows it too, not Tab alone.
        QObject::connect(qApp, &QApplication::focusChanged, area, [area](QWidget*, QWidget* now) {
            if (now != nullptr && area->widget()->isAncestorOf(now)) {
                area->ensureWidgetVisible(now, 0, 0);
            }
        });
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Resize) {
            place(static_cast<QWidget*>(watched)->size());
        }
        return false;
    }

private:
    struct Kept {
        QPointer<QWidget> control;
        QRect table;
        Edges edges;
    };

    void place(QSize size) const {
        const QSize grown = size - table_;
        for (const Kept& k : kept_) {
            if (k.control.isNull()) {
                continue;
            }
            const auto [x, w] =
                kept(k.table.x(), k.table.width(), k.edges.across, grown.width(), table_.width());
            const auto [y, h] =
                kept(k.table.y(), k.table.height(), k.edges.down, grown.height(), table_.height());
            k.control->setGeometry(x, y, w, h);
        }
    }

    QWidget* window_;
    QWidget* sheet_;  // what the controls stand on: the window, or the scrolled sheet
    QSize table_;
    std::vector<Kept> kept_;
};

QFont makeFont(const FontSpec& spec) {
    QFont font;
    const QStringList families = familiesOf(spec.face);
    font.setFamily(families.first());
    font.setFamilies(families);
    font.setPixelSize(spec.px);
    // The System face is a bold one.
    font.setBold(spec.bold || spec.face == Face::System);
    font.setItalic(spec.italic);
    font.setStyleHint(spec.face == Face::BookAntiqua || spec.face == Face::Garamond
                          ? QFont::Serif
                          : QFont::SansSerif);
    return font;
}

Placer::Placer(QWidget* window, QSize outerSize, const FontSpec& windowFont, Sizing sizing,
               QSize smallestOuter)
    : window_(window), sizing_(sizing) {
    QPalette pal = window->palette();
    for (auto role : {QPalette::Window, QPalette::Button}) {
        pal.setColor(role, Colours::Gray);
    }
    for (auto role : {QPalette::WindowText, QPalette::ButtonText}) {
        pal.setColor(role, Colours::Black);
    }
    window->setPalette(pal);
    window->setAutoFillBackground(true);
    window->setFont(makeFont(windowFont));
    const QSize own = outerSize - FrameAllowance;
    smallest_ = smallestOuter.isValid() ? (smallestOuter - FrameAllowance).boundedTo(own) : own;
    keeper_ = new EdgeKeeper(window, own);
    if (sizing == Sizing::Fixed) {
        window->setFixedSize(own);
    } else {
        window->setMinimumSize(smallest_);
        window->resize(own);
    }
}

void Placer::put(QWidget* control, Place where, Edges edges) const {
    if (control->parentWidget() != keeper_->sheet()) {
        control->setParent(keeper_->sheet());
    }
    control->setGeometry(where.x, where.y, where.width, where.height);
    keeper_->keep(control, edges);
}

void Placer::put(QWidget* control, Place where, const FontSpec& font, Fill fill,
                 Edges edges) const {
    put(control, where, edges);
    control->setFont(makeFont(font));
    if (fill == Fill::TealField || fill == Fill::Paper) {
        const bool teal = fill == Fill::TealField;
        QPalette pal = control->palette();
        for (auto group : {QPalette::Active, QPalette::Inactive}) {
            pal.setColor(group, QPalette::Base, teal ? Colours::Teal : Colours::White);
            pal.setColor(group, QPalette::Text, teal ? Colours::White : Colours::Black);
        }
        pal.setColor(QPalette::Disabled, QPalette::Base, teal ? Colours::Teal : Colours::White);
        control->setPalette(pal);
    } else {
        QPalette pal = control->palette();
        pal.setColor(QPalette::WindowText, Colours::Black);
        pal.setColor(QPalette::ButtonText, Colours::Black);
        control->setPalette(pal);
    }
}

void Placer::putAutoSized(QWidget* label, Place where, const FontSpec& font, Edges edges) const {
    put(label, where, font, Fill::Window, edges);
    const int needed = label->sizeHint().width();
    if (needed > where.width) {
        label->resize(needed, where.height);
        keeper_->keep(label, edges);
    }
}

void Placer::fitToScreen(QSize wanted) const {
    QSize size = wanted.isValid() ? wanted : keeper_->tableSize();
    const QScreen* screen =
        window_->screen() != nullptr ? window_->screen() : QGuiApplication::primaryScreen();
    QSize smallest = smallest_;
    if (screen != nullptr) {
        const QSize free = screen->availableGeometry().size() - FrameAllowance;
        size = size.boundedTo(free);
        if (!free.isEmpty() &&
            (smallest_.width() > free.width() || smallest_.height() > free.height())) {
            keeper_->scrollWhenSmallerThan(smallest_);
            smallest = smallest_.boundedTo(free);
            // Room for the scroll bar one direction needs, so the other needs none.
            const int bar = window_->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
            if (smallest_.height() > free.height()) {
                size.setWidth(
                    std::min(free.width(), std::max(size.width(), smallest_.width() + bar)));
            }
            if (smallest_.width() > free.width()) {
                size.setHeight(
                    std::min(free.height(), std::max(size.height(), smallest_.height() + bar)));
            }
        }
    }
    size = size.expandedTo(smallest);
    if (sizing_ == Sizing::Fixed) {
        window_->setFixedSize(size);
    } else {
        window_->setMinimumSize(smallest);
        window_->resize(size);
    }
    centreOnScreen(window_);
}

void Placer::centreOnScreen(QWidget* window) {
    const QScreen* screen =
        window->screen() != nullptr ? window->screen() : QGuiApplication::primaryScreen();
    if (screen == nullptr) {
        return;
    }
    const QRect area = screen->availableGeometry();
    // size() leaves out the frame. On an area 1000 pixels wide, a 392 pixel window counts as 400
    // and starts 300 from the left.
    const QSize outer = window->size() + FrameAllowance;
    // A window larger than the screen keeps its caption and its left edge on it, so it can
    // still be moved and closed.
    window->move(area.x() + std::max(0, (area.width() - outer.width()) / 2),
                 area.y() + std::max(0, (area.height() - outer.height()) / 2));
}

Band::Band(const QColor& fill, QWidget* parent) : QWidget(parent), fill_(fill) {}

void Band::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), fill_);
    p.setPen(Colours::Black);
    // A one-pixel pen reaches one pixel beyond the rectangle's width and height, so a 10 by 10
    // band draws a 9 by 9 rectangle.
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

}  // namespace korvani
