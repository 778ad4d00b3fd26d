/*
 * Shows the thumbnail wall as a wrapping icon-mode QListView whose cells are painted by a private
 * delegate. Each cell is a 150-pixel box inset by the 3-pixel frame, with the caption strip
 * beneath it. The viewport background is a generated tile brush, painted before the list's items
 * and anchored to the scroll offsets. imageSelected() comes from clicks and from key presses that
 * move the current row; selectImage() goes through the selection model only and raises nothing.
 */
#include "archive/ThumbnailWall.h"

#include <QKeyEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QStyledItemDelegate>

namespace {

constexpr int kSpacing = 8;
const QColor kPlaceholder(225, 225, 225);

// The wall's background tile, drawn here rather than shipped as a file.
QPixmap backgroundTile() {
    // The lines cover pixels 0 to 31, so the pattern joins up across tile edges.
    QPixmap tile(32, 32);
    tile.fill(QColor(214, 224, 238));
    QPainter p(&tile);
    p.setPen(QColor(200, 212, 230));
    p.drawLine(0, 0, 31, 31);
    p.drawLine(0, 31, 31, 0);
    p.setPen(QColor(228, 236, 246));
    p.drawRect(0, 0, 31, 31);
    return tile;
}

class ThumbnailDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
        // A cell is 156 wide (150 plus a 3-pixel frame on each side) and 174 high with the
        // 18-pixel caption strip.
        const int side = ThumbnailWall::kThumbSide + 2 * ThumbnailWall::kFrame;
        return {side, side + ThumbnailWall::kCaptionHeight};
    }

    void paint(QPainter* p, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        const int side = ThumbnailWall::kThumbSide;
        const int frame = ThumbnailWall::kFrame;
        const QRect cell = option.rect;
        // The box is inset by the frame width so that the red selection frame fits inside the
        // cell.
        const QRect box(cell.left() + frame, cell.top() + frame, side, side);

        p->save();
        const QImage picture = index.data(Qt::DecorationRole).value<QImage>();
        if (picture.isNull()) {
            p->fillRect(box, kPlaceholder);
        } else {
            p->fillRect(box, Qt::white);
            QRect target(QPoint(), picture.size().scaled(box.size(), Qt::KeepAspectRatio));
            // A picture larger than the box is shrunk to fit with its proportions kept, so 300 x
            // 150 becomes 150 x 75. A picture that fits is drawn at its own size, never enlarged.
            // Both are centred in the box.
            if (picture.width() <= side && picture.height() <= side)
                target.setSize(picture.size());
            target.moveCenter(box.center());
            p->drawImage(target, picture);
        }
        // Black border around each thumbnail.
        p->setPen(QPen(Qt::black, 1));
        p->setBrush(Qt::NoBrush);
        // A 1-pixel pen outlines one pixel beyond the rectangle it is given, so the rectangle is
        // shrunk by one to keep the border on the box's own 150 pixels.
        p->drawRect(box.adjusted(0, 0, -1, -1));
        // The selected one gets a red frame, 3 pixels wide, around it.
        if (option.state & QStyle::State_Selected) {
            // outer is the whole 156 x 156 cell square. The loop draws three nested 1-pixel
            // rectangles inset by 0, 1 and 2, which fills the band between the cell edge and the
            // box.
            const QRect outer = box.adjusted(-frame, -frame, frame, frame);
            for (int i = 0; i < frame; ++i) {
                p->setPen(QPen(Qt::red, 1));
                p->drawRect(outer.adjusted(i, i, -1 - i, -1 - i));
            }
        }
        // The caption on a transparent background: no fill behind the text.
        const QRect caption(cell.left(), box.bottom() + frame + 1, cell.width(),
                            ThumbnailWall::kCaptionHeight - 1);
        // The caption strip starts one pixel below the frame band, at cell top plus 156, and is 17
        // pixels high.
        p->setPen(Qt::black);
        p->drawText(caption, Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextSingleLine,
                    index.data(Qt::DisplayRole).toString());
        p->restore();
    }
};

} // namespace

ThumbnailWall::ThumbnailWall(QWidget* parent) : QListView(parent), m_tiles(backgroundTile()) {
    setObjectName(QStringLiteral("ImageEnMView2"));
    setViewMode(QListView::IconMode);
    setFlow(QListView::LeftToRight);
    setWrapping(true);
    setResizeMode(QListView::Adjust);
    setMovement(QListView::Static);
    setUniformItemSizes(true);
    setSpacing(kSpacing);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setFrameShape(QFrame::NoFrame); // flat
    setItemDelegate(new ThumbnailDelegate(this));
    // The tiles are painted by paintEvent: a style sheet on a parent window
    // replaces the palette of the viewport when it polishes it.
    viewport()->setAutoFillBackground(false);

    // clicked fires on every click, so clicking the selected thumbnail again emits again. A click
    // on empty space gives an invalid index and emits nothing.
    connect(this, &QAbstractItemView::clicked, this, [this](const QModelIndex& index) {
        if (index.isValid())
            Q_EMIT imageSelected(index.row());
    });
}

void ThumbnailWall::selectImage(int position) {
    if (!model() || position < 0 || position >= model()->rowCount())
        return;
    const QModelIndex index = model()->index(position, 0);
    // ClearAndSelect keeps at most one item selected. No imageSelected() is raised on this path.
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    scrollTo(index);
}

int ThumbnailWall::selectedImage() const {
    if (!selectionModel())
        return -1;
    const QModelIndexList rows = selectionModel()->selectedIndexes();
    // With single selection there is at most one index, and -1 is returned when the selection
    // model holds none.
    return rows.isEmpty() ? -1 : rows.first().row();
}

QList<int> ThumbnailWall::visiblePositions() const {
    QList<int> positions;
    if (!model())
        return positions;
    const QRect area = viewport()->rect();
    const int n = model()->rowCount();
    for (int i = 0; i < n; ++i) {
        const QRect r = visualRect(model()->index(i, 0));
        // Items run left to right in rows going down, so the first item whose top lies below the
        // viewport ends the scan. Items above the viewport are skipped and the scan goes on.
        if (r.intersects(area))
            positions << i;
        else if (r.top() > area.bottom())
            break;
    }
    return positions;
}

void ThumbnailWall::paintEvent(QPaintEvent* event) {
    {
        // The tiles move with the thumbnails: a scroll moves what is painted
        // and paints only the strip it uncovers.
        QPainter p(viewport());
        // Offsetting the brush origin by the scroll position keeps the tile pattern fixed to the
        // content. Only the exposed rectangle is filled.
        p.setBrushOrigin(-horizontalOffset(), -verticalOffset());
        p.fillRect(event->rect(), m_tiles);
    }
    // The painter above ends with its block, before the list paints its items on the same
    // viewport.
    QListView::paintEvent(event);
}

void ThumbnailWall::keyPressEvent(QKeyEvent* event) {
    const int before = currentIndex().row();
    QListView::keyPressEvent(event);
    // Comparing the row before and after the base handler emits only when a key actually moved the
    // current item to a valid row.
    const int after = currentIndex().row();
    if (after >= 0 && after != before)
        Q_EMIT imageSelected(after);
}
