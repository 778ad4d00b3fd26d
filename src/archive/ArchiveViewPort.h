#pragma once

#include <QString>
#include <QStringList>
#include <optional>
#include <utility>

// What the recording archive needs of the playback page: the two date
// fields of the query, the camera it is limited to and the rows selected in the play list's grid
// `sglist`. The page (PlaybackPage) is the real one. User-interface thread
// only.
class ArchiveViewPort {
public:
    virtual ~ArchiveViewPort() = default;

    // The texts of the date fields "日期从" and "到".
    virtual QString dateFromText() const = 0;
    virtual void setDateFromText(const QString& text) = 0;
    virtual QString dateToText() const = 0;
    virtual void setDateToText(const QString& text) = 0;

    // The camera the query is limited to; none: every camera.
    virtual std::optional<QString> cameraFilter() const = 0;
    // The cameras to choose from (besides every camera).
    virtual void setCameraChoices(const QStringList& cameras) = 0;

    // The grid's selected rows, top and bottom (grid rows, the header being
    // row 0, so grid row r shows entry r - 1 of the play list); the current
    // row alone when nothing is selected.
    virtual std::pair<int, int> selectedRows() const = 0;
};
