#pragma once

#include <QDialog>
#include <optional>

class QCheckBox;
class QPushButton;

// The delete confirmation of the recording archive: "确定删除所选项吗？"
// with the box "同时删除磁盘文件" (delete the disk files too), unticked when
// it opens, and the buttons "确定" and "取消". Titled with the application
// title, a fixed frame with only the system menu, centred on its parent.
// User-interface thread only.
class TFrmConfirmDel final : public QDialog {
    Q_OBJECT
public:
    explicit TFrmConfirmDel(QWidget* parent = nullptr);

    // Whether the box was ticked.
    bool deleteFiles() const;

    // Shows the dialog modally: nullopt for Cancel (or Esc), else the state
    // of the box when OK closed it.
    static std::optional<bool> ask(QWidget* parent);

    QCheckBox* CheckBox1 = nullptr;
    QPushButton* btnOk = nullptr;
    QPushButton* btnCancel = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
};
