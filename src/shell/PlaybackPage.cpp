/*
 * Lays out the query row, the archive buttons, the player panel and the barely visible search
 * field. It then routes each button to m_archive, which stays null until bindArchive. While it is
 * null, the buttons do nothing. The date fields' event filter and pickInto work together: a
 * field's ">>>" button appears when the field gets focus, and clicking it fills the field from
 * m_pickDate and hides the button. The ArchiveViewPort methods read and write the widgets
 * directly. selectedRows turns the grid's selection into a range of grid rows.
 */
#include "shell/PlaybackPage.h"

#include "archive/RecordingArchive.h"
#include "platform/core/DateTexts.h"
#include "player/FileListGrid.h"
#include "player/PlayerPanel.h"

#include <QApplication>
#include <QComboBox>
#include <QFocusEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// Creates a push button with a caption and an object name, owned by parent.
QPushButton* button(const QString& caption, const char* name, QWidget* parent) {
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(QString::fromLatin1(name));
    return b;
}

} // namespace

// This is always item 0 of cameraBox, and cameraFilter treats index 0 as no filter.
const QString PlaybackPage::kEveryCamera = QStringLiteral("全部摄像机");

PlaybackPage::PlaybackPage(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("TabSheet2"));
    auto* query = new QGroupBox(QStringLiteral("监控视频文件查询"), this);
    dateFrom = new QLineEdit(query);
    dateFrom->setObjectName(QStringLiteral("dateFrom"));
    dateTo = new QLineEdit(query);
    dateTo->setObjectName(QStringLiteral("dateTo"));
    dateFromButton = button(QStringLiteral(">>>"), "dateFromButton", query);
    dateToButton = button(QStringLiteral(">>>"), "dateToButton", query);
    queryButton = button(QStringLiteral("查询"), "queryButton", query);
    for (QPushButton* b : {dateFromButton, dateToButton}) {
        // Hidden without leaving a gap that moves the fields.
        QSizePolicy keep = b->sizePolicy();
        keep.setRetainSizeWhenHidden(true);
        b->setSizePolicy(keep);
        // The fixed width is the text width plus 16 pixels. For a caption 20 pixels wide that
        // gives 36, the same whether the button is shown or hidden.
        b->setFixedWidth(b->fontMetrics().horizontalAdvance(b->text()) + 16);
        b->hide();
    }
    auto* row = new QHBoxLayout(query);
    row->addWidget(new QLabel(QStringLiteral("日期从"), query));
    row->addWidget(dateFrom);
    row->addWidget(dateFromButton);
    row->addWidget(new QLabel(QStringLiteral("到"), query));
    row->addWidget(dateTo);
    row->addWidget(dateToButton);
    cameraBox = new QComboBox(query);
    cameraBox->setObjectName(QStringLiteral("cameraBox"));
    cameraBox->addItem(kEveryCamera);
    row->addWidget(new QLabel(QStringLiteral("摄像机"), query));
    row->addWidget(cameraBox);
    row->addWidget(queryButton);
    row->addStretch();

    deleteButton = button(QStringLiteral("删除视频文件"), "deleteButton", this);
    deleteAllButton = button(QStringLiteral("删除全部视频文件"), "deleteAllButton", this);
    openFolderButton = button(QStringLiteral("打开视频所在目录"), "openFolderButton", this);
    auto* top = new QHBoxLayout;
    top->addWidget(query);
    top->addWidget(deleteButton, 0, Qt::AlignBottom);
    top->addWidget(deleteAllButton, 0, Qt::AlignBottom);
    top->addWidget(openFolderButton, 0, Qt::AlignBottom);
    top->addStretch();

    playerPanel = new PlayerPanel(this);
    // Out of sight but able to take the focus.
    PYEdit = new QLineEdit(this);
    // At 1×1 and without a frame, the field stays in the layout and can take keyboard focus while
    // showing almost nothing.
    PYEdit->setFixedSize(1, 1);
    PYEdit->setFrame(false);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(playerPanel, 1);
    layout->addWidget(PYEdit);

    // The page filters the fields' own events, so eventFilter sees their focus changes.
    dateFrom->installEventFilter(this);
    dateTo->installEventFilter(this);
    connect(dateFromButton, &QPushButton::clicked, this,
            [this] { pickInto(dateFrom, dateFromButton); });
    connect(dateToButton, &QPushButton::clicked, this, [this] { pickInto(dateTo, dateToButton); });
    // Each lambda checks m_archive at click time, so a page that was never bound, or is bound
    // again later, behaves accordingly.
    connect(queryButton, &QPushButton::clicked, this, [this] {
        if (m_archive)
            m_archive->query();
    });
    connect(deleteButton, &QPushButton::clicked, this, [this] {
        if (m_archive)
            m_archive->deleteSelected();
    });
    connect(deleteAllButton, &QPushButton::clicked, this, [this] {
        if (m_archive)
            m_archive->deleteAll();
    });
    connect(openFolderButton, &QPushButton::clicked, this, [this] {
        if (m_archive)
            m_archive->openFolder();
    });
}

void PlaybackPage::bindArchive(RecordingArchive* archive, DatePicker pickDate) {
    m_archive = archive;
    // pickDate may be empty; pickInto then treats every click as cancelled.
    m_pickDate = std::move(pickDate);
}

void PlaybackPage::pageOpened() {
    if (m_archive)
        m_archive->pageOpened();
}

bool PlaybackPage::eventFilter(QObject* watched, QEvent* event) {
    // Only the two date fields map to a button. Events of any other watched object fall through
    // untouched.
    QPushButton* own = watched == dateFrom ? dateFromButton
                       : watched == dateTo ? dateToButton
                                           : nullptr;
    if (own && event->type() == QEvent::FocusIn) {
        own->show();
    } else if (own && event->type() == QEvent::FocusOut) {
        // The button stays while the focus goes to it (a click on it).
        if (QApplication::focusWidget() != own)
            own->hide();
    }
    // The base result is returned and nothing is consumed, so the fields still get every focus
    // event.
    return QWidget::eventFilter(watched, event);
}

void PlaybackPage::pickInto(QLineEdit* field, QPushButton* own) {
    // A missing picker gives nullopt, the same as a cancelled pick, and the field keeps its text.
    const std::optional<QDate> picked = m_pickDate ? m_pickDate() : std::nullopt;
    if (picked) {
        field->setText(dateText(*picked));
        if (field == dateFrom)
            dateTo->setFocus(Qt::OtherFocusReason);
    }
    // The button is hidden in both cases, because the focus-out path leaves it visible while the
    // focus sits on the button itself.
    own->hide();
}

QString PlaybackPage::dateFromText() const {
    return dateFrom->text();
}

void PlaybackPage::setDateFromText(const QString& text) {
    dateFrom->setText(text);
}

QString PlaybackPage::dateToText() const {
    return dateTo->text();
}

void PlaybackPage::setDateToText(const QString& text) {
    dateTo->setText(text);
}

std::optional<QString> PlaybackPage::cameraFilter() const {
    // Index 0 is kEveryCamera and -1 means an empty box; both mean no filter.
    if (cameraBox->currentIndex() <= 0)
        return std::nullopt;
    return cameraBox->currentText();
}

void PlaybackPage::setCameraChoices(const QStringList& cameras) {
    // Read before clear(), which drops the current item.
    const QString chosen = cameraBox->currentText();
    cameraBox->clear();
    cameraBox->addItem(kEveryCamera);
    cameraBox->addItems(cameras);
    // The camera chosen stays chosen while the recordings name it.
    cameraBox->setCurrentIndex(std::max(0, cameraBox->findText(chosen)));
}

std::pair<int, int> PlaybackPage::selectedRows() const {
    const FileListGrid* grid = playerPanel->sglist;
    const QModelIndexList selected = grid->selectionModel()->selectedIndexes();
    if (selected.isEmpty())
        return {grid->currentRow(), grid->currentRow()};
    int top = selected.first().row();
    int bottom = top;
    // selectedIndexes lists one index per cell in no set order, so the extremes are found by
    // scanning. Model rows 4, 2 and 3 give 2 to 4, returned as 3 to 5.
    for (const QModelIndex& at : selected) {
        top = std::min(top, at.row());
        bottom = std::max(bottom, at.row());
    }
    // Model rows are grid rows less the header row.
    return {top + 1, bottom + 1};
}
