#pragma once

#include <QString>
#include <optional>
#include <utility>

class PlayList;

// What the recording archive works on in the playback page: the two date
// fields of the query and the play list with its grid `sglist`. The page
// (PlaybackPage) is the real one. User-interface thread only.
class ArchiveViewPort {
public:
    virtual ~ArchiveViewPort() = default;

    // The texts of the date fields "日期从" and "到".
    virtual QString dateFromText() const = 0;
    virtual void setDateFromText(const QString& text) = 0;
    virtual QString dateToText() const = 0;
    virtual void setDateToText(const QString& text) = 0;

    // The path list behind the grid: entry i is grid row i + 1. Marks may be
    // set on it directly; entries are added and removed only through the
    // two operations below, which keep the grid in step.
    virtual PlayList& playList() = 0;
    virtual int AddPlayFile(const QString& path) = 0;
    virtual void RemoveEntry(int k) = 0;
    // The grid's selected rows, top and bottom (grid rows, the header being
    // row 0); the current row alone when nothing is selected.
    virtual std::pair<int, int> selectedRows() const = 0;
};
