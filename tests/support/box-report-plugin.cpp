// A Qt plugin that a shell test loads into the window program it drives (QT_PLUGIN_PATH naming
// the folder above "generic", QT_QPA_GENERIC_PLUGINS=boxreport): each message box that shows
// appends one line "CAPTION<TAB>TEXT" to the file $KORVANI_BOX_REPORT, line breaks in TEXT as
// \n. An X display gives no way to read a box's text; this way the test reads what the user
// read, and sees every box that came up.
#include <QByteArray>
#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QGenericPlugin>
#include <QMessageBox>
#include <QObject>
#include <QString>

namespace {

class BoxReport : public QObject {
public:
    explicit BoxReport(QString path) : path_(std::move(path)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show) {
            const auto* box = qobject_cast<QMessageBox*>(watched);
            if (box != nullptr && box->isWindow()) {
                report(box->windowTitle() + u'\t' + box->text());
            }
        }
        return false;
    }

private:
    void report(QString line) const {
        line.replace(u'\n', QStringLiteral("\\n"));
        QFile file(path_);
        if (file.open(QIODevice::WriteOnly | QIODevice::Append)) {
            file.write(line.toUtf8() + '\n');
        }
    }
    QString path_;
};

}  // namespace

class BoxReportPlugin : public QGenericPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "box-report-plugin.json")

public:
    QObject* create(const QString&, const QString&) override {
        const QString path = qEnvironmentVariable("KORVANI_BOX_REPORT");
        if (path.isEmpty() || QCoreApplication::instance() == nullptr) {
            return nullptr;
        }
        auto* filter = new BoxReport(path);  // the application deletes it at its end
        QCoreApplication::instance()->installEventFilter(filter);
        return filter;
    }
};

#include "box-report-plugin.moc"
