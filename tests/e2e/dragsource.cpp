// A drag source for the user-level tests: a small window titled
// "kelvor-drag-source" that starts a drag of the files named on its command
// line when the left button is pressed on it. The test presses the button,
// moves the pointer onto the program and releases it, as a user dragging
// files from a file manager does; the drop travels by XDND like any other.
#include <QApplication>
#include <QDrag>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QUrl>

namespace {
class Source final : public QLabel {
public:
    explicit Source(QList<QUrl> urls) : m_urls(std::move(urls)) {
        setWindowTitle(QStringLiteral("kelvor-drag-source"));
        setText(QStringLiteral("drag me"));
        setAlignment(Qt::AlignCenter);
        setFixedSize(120, 80);
    }

protected:
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() != Qt::LeftButton)
            return;
        auto* drag = new QDrag(this);
        auto* mime = new QMimeData;
        mime->setUrls(m_urls);
        drag->setMimeData(mime);
        drag->exec(Qt::CopyAction);
    }

private:
    QList<QUrl> m_urls;
};
} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QList<QUrl> urls;
    for (const QString& path : QApplication::arguments().mid(1))
        urls << QUrl::fromLocalFile(path);
    Source source(urls);
    source.move(0, 0);
    source.show();
    return QApplication::exec();
}
