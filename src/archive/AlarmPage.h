#pragma once

#include <QDate>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

class AlarmList;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QProgressBar;
class QSplitter;
class QPushButton;
class QTableView;
class ThumbnailWall;

// The content of the page "报警画面显示" (placed into the main window's
// TabSheet3): the query box "报警记录查询条件"
// with the two date fields and their ">>>" buttons, "查询" and "删除", the
// list grid DBGrid1 on the left, the thumbnail wall ImageEnMView2 on the
// right (the border between them can be moved), the progress bar across the
// page. The grid's columns are as wide as a number up to 100 000, a full
// date-time and the listing's paths need in the fonts at hand; the user may
// widen any of them.
//
// The page only holds the controls and forwards to the alarm list, whose
// current row the grid, the wall and the preview share. A click on a grid
// row selects the record's thumbnail; a double click, and the user's
// selection of a thumbnail, open the preview window on the list's current
// row.
//
// A ">>>" button is visible while its field has the focus; it opens the date
// picker (given as a function: initial day and parent in, the chosen day out
// or nothing on Cancel). On OK the field takes the day as "yyyy-MM-dd" and,
// for the from-field, the focus moves on to the to-field; the button is
// hidden again whatever the outcome.
//
// The list must outlive the page. User-interface thread only.
class AlarmPage final : public QWidget {
    Q_OBJECT
public:
    using DatePicker = std::function<std::optional<QDate>(QDate initial, QWidget* parent)>;
    // Shows the preview of the file the source names, modally.
    using PreviewOpener =
        std::function<void(const std::function<QString()>& path, QWidget* parent)>;

    // An empty opener means the picture preview window TFormtpbjyl.
    AlarmPage(AlarmList& list, DatePicker pickDate, QWidget* parent = nullptr,
              PreviewOpener openPreview = {});

    // Makes the page fill `sheet` (the main window's TabSheet3).
    void placeInto(QWidget& sheet);

    // The page became the active page of the main window.
    void ShowAlarmPage();
    void QueryAlarms();     // "查询"
    void DeleteAllAlarms(); // "删除"

    void DBGrid1CellClick();
    void DBGrid1DblClick();
    void ImageEnMView2ImageSelect(int position);

    QGroupBox* queryBox = nullptr;   // "报警记录查询条件"
    QLineEdit* dateFrom = nullptr;   // "查询日期从"
    QLineEdit* dateTo = nullptr;     // "到"
    QPushButton* pickFrom = nullptr; // ">>>" of the from-field
    QPushButton* pickTo = nullptr;   // ">>>" of the to-field
    QPushButton* queryButton = nullptr;
    QPushButton* deleteButton = nullptr;
    QComboBox* cameraBox = nullptr; // "摄像机": every camera, or the one "查询" is limited to
    static const QString kEveryCamera; // "全部摄像机"
    QTableView* DBGrid1 = nullptr;
    ThumbnailWall* ImageEnMView2 = nullptr;
    QSplitter* splitter = nullptr; // between the list and the wall
    QProgressBar* progressBar = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // Widens the path and camera columns to the longest texts of these rows.
    void fitTextColumns(int firstRow, int lastRow);
    void fitListPane();
    void pickDateFor(QLineEdit* field, QPushButton* button);
    void openPreview();
    void showCurrentRow(int row);

    AlarmList& m_list;
    DatePicker m_pickDate;
    PreviewOpener m_openPreview;
    bool m_paneSized = false;
    bool m_sizingColumns = false;   // the page itself is sizing the text columns
    bool m_userSizedPath = false;   // the user sized a column: it stays as
    bool m_userSizedCamera = false; // they left it
};
