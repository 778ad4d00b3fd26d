/*
 * Keeps the entry texts of the play list, each with a mark, and one current position, plus static
 * helpers for file names and entry texts. A path is split at its last '/' and at its extension
 * dot, and media kinds are told from the extension alone. Each entry's text holds its own 1-based
 * number and its path, so numbers must be rewritten after removals and moves: move does this
 * itself, removeAt leaves it to RenumberEntries. removeAt, move and clear keep the current
 * position valid.
 */
#include "player/PlayList.h"

#include <algorithm>

namespace {

// Entry numbers are padded to this width; longer numbers are kept whole.
constexpr int kNumberWidth = 4;

// The position of the dot that starts the extension, or -1.
qsizetype extensionDot(const QString& path) {
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    // A dot followed by a '/' belongs to a folder name. For "./rec.d/clip" the last dot has a '/'
    // after it, so there is no extension; for "./rec/clip.avi" the dot at 10 counts.
    if (dot < 0 || path.indexOf(QLatin1Char('/'), dot) >= 0)
        return -1;
    return dot;
}

qsizetype fileNameStart(const QString& path) {
    // Without any '/' this is -1 + 1 = 0, so the whole path is the file name.
    return path.lastIndexOf(QLatin1Char('/')) + 1;
}

bool inList(const QStringList& list, const QString& path) {
    return list.contains(PlayList::extension(path), Qt::CaseInsensitive);
}

} // namespace

QString PlayList::extension(const QString& path) {
    const qsizetype dot = extensionDot(path);
    return dot < 0 ? QString() : path.mid(dot);
}

QString PlayList::fileType(const QString& path) {
    return extension(path).mid(1);
}

QString PlayList::fileTitle(const QString& path) {
    const qsizetype start = fileNameStart(path);
    const qsizetype dot = extensionDot(path);
    // A name without an extension is kept whole.
    return dot < 0 ? path.mid(start) : path.mid(start, dot - start);
}

const QStringList& PlayList::audioExtensions() {
    static const QStringList list{
        QStringLiteral(".MPGA"), QStringLiteral(".MP3"),  QStringLiteral(".MP2"),
        QStringLiteral(".WAV"),  QStringLiteral(".MIDI"), QStringLiteral(".MID"),
        QStringLiteral(".WMA"),
    };
    return list;
}

const QStringList& PlayList::videoExtensions() {
    static const QStringList list{QStringLiteral(".DAT"), QStringLiteral(".MPG"),
                                  QStringLiteral(".AVI")};
    return list;
}

bool PlayList::isAudioFile(const QString& path) {
    return inList(audioExtensions(), path);
}

bool PlayList::isVideoFile(const QString& path) {
    return inList(videoExtensions(), path);
}

bool PlayList::isMediaFile(const QString& path) {
    return isAudioFile(path) || isVideoFile(path);
}

QString PlayList::entryText(int number, const QString& path) {
    // leftJustified does not cut, so number 12345 gives "12345." with no blank.
    return QString::number(number).leftJustified(kNumberWidth, QLatin1Char(' ')) +
           QLatin1Char('.') + path;
}

QString PlayList::pathOfEntryText(const QString& entryText) {
    const qsizetype dot = entryText.indexOf(QLatin1Char('.'));
    // The first dot always follows the number, so dots in the path stay with the path.
    return dot < 0 ? QString() : entryText.mid(dot + 1);
}

QStringList PlayList::entries() const {
    QStringList texts;
    texts.reserve(m_entries.size());
    for (const Entry& e : m_entries)
        texts.append(e.text);
    return texts;
}

QString PlayList::entry(int index) const {
    return valid(index) ? m_entries[index].text : QString();
}

QString PlayList::EntryPath(int index) const {
    return pathOfEntryText(entry(index));
}

bool PlayList::IsVideoEntry(int index) const {
    return valid(index) && isVideoFile(EntryPath(index));
}

void PlayList::RenumberEntries(int from) {
    // A negative start is taken as 0. Each text keeps its path and gets the number i + 1.
    for (int i = std::max(from, 0); i < count(); ++i)
        m_entries[i].text = entryText(i + 1, EntryPath(i));
}

int PlayList::indexAfterRemoval(int index, int removed) {
    // Index 1 with entry 2 removed stays 1; index 5 becomes 4; index 2 becomes -1.
    if (index < 0 || removed < 0 || index < removed)
        return index;
    return index == removed ? -1 : index - 1;
}

int PlayList::append(const QString& path) {
    m_entries.append(Entry{entryText(count() + 1, path), false});
    return count() - 1;
}

void PlayList::removeAt(int index) {
    if (!valid(index))
        return;
    m_entries.removeAt(index);
    // An entry below the current one has moved up by one place.
    if (m_current > index)
        --m_current;
    // Removing the last entry while it is current leaves m_current one past the end; the clamp
    // pulls it back to the new last entry, or to 0 when the list is empty.
    m_current = std::clamp(m_current, 0, std::max(count() - 1, 0));
}

void PlayList::move(int from, int to) {
    if (!valid(from) || !valid(to) || from == to)
        return;
    m_entries.move(from, to);
    // Moving 1 to 3 with current 2 gives current 1. Moving 3 to 1 with current 2 gives current 3.
    if (m_current == from)
        m_current = to;
    else if (from < m_current && m_current <= to)
        --m_current;
    else if (to <= m_current && m_current < from)
        ++m_current;
    // Only positions between from and to changed places, so only they are renumbered.
    const int first = std::min(from, to);
    const int last = std::max(from, to);
    for (int i = first; i <= last; ++i)
        m_entries[i].text = entryText(i + 1, EntryPath(i));
}

void PlayList::clear() {
    m_entries.clear();
    m_current = 0;
}

bool PlayList::isMarked(int index) const {
    return valid(index) && m_entries[index].marked;
}

void PlayList::setMarked(int index, bool marked) {
    if (valid(index))
        m_entries[index].marked = marked;
}

void PlayList::markAll() {
    for (Entry& e : m_entries)
        e.marked = true;
}

void PlayList::clearMarks() {
    for (Entry& e : m_entries)
        e.marked = false;
}

QList<int> PlayList::markedIndexes() const {
    QList<int> marked;
    // Indexes come out in ascending order.
    for (int i = 0; i < count(); ++i) {
        if (m_entries[i].marked)
            marked.append(i);
    }
    return marked;
}

bool PlayList::setCurrentPosition(int index) {
    if (!valid(index))
        return false;
    m_current = index;
    return true;
}
