/*
 * Lets the user type in a line edit to jump to a play-list entry by pinyin initials, then play it
 * with Enter. Each text change searches the grid's per-row search keys from the top, and marks and
 * selects the first hit. Enter asks the chooser which entry to take when a further hit lies after
 * the current entry, then hands the current position to the play callback. The edit is disabled
 * except between activate() and deactivate(). The event filter turns Return, Enter, Escape and
 * focus loss into those steps.
 */
#include "player/PinyinSearch.h"

#include "player/FileListGrid.h"
#include "player/IMCode.h"
#include "player/PlayListModel.h"
#include "player/TFrmSelSameItem.h"

#include <QKeyEvent>
#include <QLineEdit>

PinyinSearch::PinyinSearch(QLineEdit& PYEdit, FileListGrid& sglist, Play play, Choose choose,
                           QObject* parent)
    : QObject(parent), m_edit(PYEdit), m_grid(sglist), m_play(std::move(play)),
      m_choose(std::move(choose)) {
    // Without a chooser from the caller, the same-item dialog is shown over the edit's window.
    if (!m_choose)
        m_choose = [this](const FileListGrid& grid, const QString& typed) {
            return ChooseSameItem(grid, typed, m_edit.window());
        };
    m_edit.setObjectName(QStringLiteral("PYEdit"));
    m_edit.setToolTip(QStringLiteral("输入歌名的<拼音首字母>"));
    m_edit.setEnabled(false);
    // The filter must be installed so that Return, Enter and Escape reach enterPressed and
    // escapePressed instead of the edit itself.
    m_edit.installEventFilter(this);
    connect(&m_edit, &QLineEdit::textChanged, this, &PinyinSearch::PYEditChange);
}

void PinyinSearch::activate() {
    m_active = true;
    m_edit.setEnabled(true);
    m_edit.setFocus(Qt::ShortcutFocusReason);
}

void PinyinSearch::deactivate() {
    m_active = false;
    m_edit.setEnabled(false);
}

void PinyinSearch::PYEditChange(const QString& text) {
    PlayListModel& list = m_grid.playList();
    if (list.isEmpty())
        return;
    // The search always starts at entry 0, so the first matching entry wins.
    const int i = findPinyinMatch(m_grid.searchKeys(), text, 0);
    if (i < 0)
        return;
    list.clearMarks();
    // Only the hit stays marked.
    list.setMarked(i, true);
    list.setCurrentPosition(i);
    // Grid rows are one below entries, so entry i sits on row i + 1.
    m_grid.setCurrentCell(i + 1, 1);
}

void PinyinSearch::enterPressed() {
    PlayListModel& list = m_grid.playList();
    const QString typed = m_edit.text();
    if (!list.isEmpty() &&
        findPinyinMatch(m_grid.searchKeys(), typed, list.currentPosition() + 1) >= 0) {
        // While the dialog is open the edit loses focus; m_choosing keeps eventFilter from
        // deactivating it then.
        m_choosing = true;
        const int number = m_choose(m_grid, typed);
        m_choosing = false;
        if (number < 0) {
            activate(); // cancelled: the field stays active with its text
            return;
        }
        // The chooser answers with a 1-based entry number.
        list.setCurrentPosition(number - 1);
    }
    if (!list.isEmpty())
        m_play(list.currentPosition());
    m_edit.clear();
    deactivate();
    m_grid.setFocus();
}

void PinyinSearch::escapePressed() {
    m_edit.clear();
    deactivate();
}

bool PinyinSearch::eventFilter(QObject* watched, QEvent* event) {
    if (watched == &m_edit) {
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                enterPressed();
                return true;
            }
            if (key == Qt::Key_Escape) {
                escapePressed();
                return true;
            }
        } else if (event->type() == QEvent::FocusOut && m_active && !m_choosing) {
            deactivate();
        }
    }
    return QObject::eventFilter(watched, event);
}
