/*
 * Asks whether to delete the selected items and whether their disk files go too. ask() creates the
 * dialog and runs it modally. It returns nullopt unless OK closed it, otherwise the checkbox
 * state, which is the shape RecordingArchive's ConfirmDelete expects.
 */
#include "archive/TFrmConfirmDel.h"

#include "platform/core/MessageService.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

TFrmConfirmDel::TFrmConfirmDel(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("FrmConfirmDel"));
    setWindowTitle(QString::fromUtf16(kAppTitle));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::MSWindowsFixedSizeDialogHint);
    setModal(true);

    auto* text = new QLabel(QStringLiteral("确定删除所选项吗？"), this);
    text->setObjectName(QStringLiteral("Label1"));
    CheckBox1 = new QCheckBox(QStringLiteral("同时删除磁盘文件"), this);
    CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
    // Each ask() builds a new dialog, so the box starts unticked every time and file deletion
    // needs an explicit tick.
    CheckBox1->setChecked(false);
    btnOk = new QPushButton(QStringLiteral("确定"), this);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnOk->setDefault(true);
    btnCancel = new QPushButton(QStringLiteral("取消"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnOk);
    buttons->addWidget(btnCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(text);
    layout->addWidget(CheckBox1);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

bool TFrmConfirmDel::deleteFiles() const {
    return CheckBox1->isChecked();
}

void TFrmConfirmDel::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Centred on the owner's top-level window; without a parent, the window system's position
    // stays.
    if (QWidget* owner = parentWidget() ? parentWidget()->window() : nullptr) {
        QRect frame = frameGeometry();
        frame.moveCenter(owner->frameGeometry().center());
        move(frame.topLeft());
    }
}

std::optional<bool> TFrmConfirmDel::ask(QWidget* parent) {
    TFrmConfirmDel dialog(parent);
    // Any result but Accepted, from Cancel, Esc or the title-bar close, gives nullopt.
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.deleteFiles();
}
