#pragma once

#include "archive/ArchiveViewPort.h"

#include <QDate>
#include <QWidget>
#include <functional>
#include <optional>

class QComboBox;
class QLineEdit;
class QPushButton;
class PlayerPanel;
class RecordingArchive;

// The page "视频回放": the recording query by date with the archive's
// buttons, the player with its play list, and the search field PYEdit,
// which the user types into without seeing it.
//
// The page holds the controls and forwards its buttons to the recording
// archive; it is also the archive's view of the date fields and of the rows
// selected in the play list's grid (ArchiveViewPort). The play list itself
// is the player's (PlayListModel), which the grid shows. A date field shows its ">>>" button while
// it has the focus (and while the focus is on that button); the button opens the date picker, whose
// date goes into the field, and the focus moves on from the from-field to the to-field.
// User-interface thread only.
class PlaybackPage final : public QWidget, public ArchiveViewPort {
    Q_OBJECT
public:
    // Picks a date; nullopt when the user cancelled.
    using DatePicker = std::function<std::optional<QDate>()>;

    explicit PlaybackPage(QWidget* parent = nullptr);

    // The archive behind the buttons and the page opening; it must outlive
    // the page or be bound again.
    void bindArchive(RecordingArchive* archive, DatePicker pickDate);
    // The page became the active page.
    void pageOpened();

    // ArchiveViewPort.
    QString dateFromText() const override;
    void setDateFromText(const QString& text) override;
    QString dateToText() const override;
    void setDateToText(const QString& text) override;
    std::optional<QString> cameraFilter() const override;
    void setCameraChoices(const QStringList& cameras) override;
    std::pair<int, int> selectedRows() const override;

    QLineEdit* dateFrom = nullptr;           // "日期从"
    QLineEdit* dateTo = nullptr;             // "到"
    QPushButton* dateFromButton = nullptr;   // ">>>" beside dateFrom
    QPushButton* dateToButton = nullptr;     // ">>>" beside dateTo
    QComboBox* cameraBox = nullptr;          // "摄像机": every camera, or one
    QPushButton* queryButton = nullptr;      // "查询"
    static const QString kEveryCamera;       // "全部摄像机"
    QPushButton* deleteButton = nullptr;     // "删除视频文件"
    QPushButton* deleteAllButton = nullptr;  // "删除全部视频文件"
    QPushButton* openFolderButton = nullptr; // "打开视频所在目录"
    PlayerPanel* playerPanel = nullptr;
    QLineEdit* PYEdit = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void pickInto(QLineEdit* field, QPushButton* button);

    RecordingArchive* m_archive = nullptr;
    DatePicker m_pickDate;
};
