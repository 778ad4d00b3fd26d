/*
 * Builds the settings page as two columns of grouped controls, each column packed at the top, with
 * the save button under the left one. Values move in and out as a SettingsForm: form() reads each
 * control and showForm writes each one back. FillPage runs the current form through
 * SettingsPageLogic::fill before showing it, and saving hands form() to the logic. The folder
 * button runs the folder dialog Tqdljfm and puts its choice into Edit5 through folderFieldText.
 * Filling, saving and the folder button do nothing until bind has supplied the logic, the mount
 * list and the message service.
 */
#include "shell/SettingsPage.h"

#include "shell/SettingsPageLogic.h"
#include "shell/Tqdljfm.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
// The password fields get a masked echo, so the typed characters never appear in them.
QLineEdit* maskedEdit(const QString& name, QWidget* parent) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(name);
    e->setEchoMode(QLineEdit::Password);
    e->setStyleSheet(QStringLiteral("lineedit-password-character: 42;"));
    return e;
}

QLineEdit* edit(const char* name, QWidget* parent) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(QString::fromLatin1(name));
    return e;
}

// Captions come in as UTF-16 literals, and object names as Latin-1, which is enough for the ASCII
// names used here.
QCheckBox* box(const char* name, const char16_t* caption, QWidget* parent) {
    auto* b = new QCheckBox(QString::fromUtf16(caption), parent);
    b->setObjectName(QString::fromLatin1(name));
    return b;
}

QPushButton* button(const char* name, const char16_t* caption, QWidget* parent) {
    auto* b = new QPushButton(QString::fromUtf16(caption), parent);
    b->setObjectName(QString::fromLatin1(name));
    return b;
}

QGroupBox* group(const char16_t* caption, QWidget* parent) {
    return new QGroupBox(QString::fromUtf16(caption), parent);
}
} // namespace

SettingsPage::SettingsPage(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("TabSheet4"));

    auto* startGroup = new QGroupBox(this);
    cbb1 = box("cbb1", u"开机自动启动本程序", startGroup);
    cbb2 = box("cbb2", u"软件启动时直接进入视频监控状态", startGroup);
    cbb3 = box("cbb3", u"启动时自小化到系统托盘(Windows右下角)", startGroup);
    cbb5 = box("cbb5", u"启用报警截图功能", startGroup);
    cbjp = box("cbjp", u"启用抓拍帧回放", startGroup);
    auto* startLayout = new QVBoxLayout(startGroup);
    for (QCheckBox* b : {cbb1, cbb2, cbb3, cbb5, cbjp})
        startLayout->addWidget(b);

    auto* mailGroup = group(u"接收报警信息邮箱设置", this);
    Edit3 = edit("Edit3", mailGroup);
    CheckBox1 = box("CheckBox1", u"启用发送邮箱功能", mailGroup);
    BitBtnSmtp = button("BitBtnSmtp", u"邮件服务器设置…", mailGroup);
    // The button starts disabled and is enabled only by setSmtpSettingsHook.
    BitBtnSmtp->setEnabled(false);
    auto* mailLayout = new QGridLayout(mailGroup);
    mailLayout->addWidget(new QLabel(QStringLiteral("接收邮箱地址："), mailGroup), 0, 0);
    mailLayout->addWidget(Edit3, 0, 1);
    mailLayout->addWidget(CheckBox1, 1, 0, 1, 2);
    mailLayout->addWidget(BitBtnSmtp, 2, 0, 1, 2, Qt::AlignLeft);

    auto* phoneGroup = group(u"报警信息手机短息接收设置", this);
    Edit4 = edit("Edit4", phoneGroup);
    CheckBox2 = box("CheckBox2", u"启用发送到手机功能", phoneGroup);
    auto* phoneLayout = new QGridLayout(phoneGroup);
    phoneLayout->addWidget(new QLabel(QStringLiteral("接收短信的手机号码："), phoneGroup), 0, 0);
    phoneLayout->addWidget(Edit4, 0, 1);
    phoneLayout->addWidget(CheckBox2, 1, 0, 1, 2);

    auto* folderGroup = group(u"监控视频文件保存位置", this);
    Edit5 = edit("Edit5", folderGroup);
    BitBtn5 = button("BitBtn5", u"选择目录", folderGroup);
    auto* folderLayout = new QGridLayout(folderGroup);
    folderLayout->addWidget(new QLabel(QStringLiteral("视频文件保存位置"), folderGroup), 0, 0);
    folderLayout->addWidget(Edit5, 0, 1);
    folderLayout->addWidget(BitBtn5, 0, 2);

    auto* passwordGroup = group(u"进入软件密码设置", this);
    Edit11 = maskedEdit(QStringLiteral("Edit11"), passwordGroup);
    Edit12 = maskedEdit(QStringLiteral("Edit12"), passwordGroup);
    auto* passwordLayout = new QGridLayout(passwordGroup);
    passwordLayout->addWidget(new QLabel(QStringLiteral("进入软件需要密码"), passwordGroup), 0, 0);
    passwordLayout->addWidget(Edit11, 0, 1);
    passwordLayout->addWidget(new QLabel(QStringLiteral("确认密码"), passwordGroup), 1, 0);
    passwordLayout->addWidget(Edit12, 1, 1);

    auto* spaceGroup = group(u"视频文件保存硬盘剩余空间", this);
    Edit8 = edit("Edit8", spaceGroup);
    Edit8->setReadOnly(true);
    // Starts at "0", the same as the SettingsForm default, until fill supplies the free space.
    Edit8->setText(QStringLiteral("0"));
    auto* spaceLayout = new QHBoxLayout(spaceGroup);
    spaceLayout->addWidget(new QLabel(QStringLiteral("磁盘余空间"), spaceGroup));
    spaceLayout->addWidget(Edit8);
    spaceLayout->addWidget(new QLabel(QStringLiteral("GB"), spaceGroup));

    auto* videoGroup = group(u"是否保存视频文件", this);
    cbsp = box("cbsp", u"启用保存视频", videoGroup);
    auto* videoLayout = new QVBoxLayout(videoGroup);
    videoLayout->addWidget(cbsp);

    auto* codecGroup = group(u"采用mpeg(xvid)格式压缩录像文件", this);
    CheckBox5 = box("CheckBox5", u"启用压缩后，再次录像时参数生效", codecGroup);
    BitBtn18 = button("BitBtn18", u"手动安装视频压缩xvid驱动", codecGroup);
    BitBtn19 = button("BitBtn19", u"自动安装视频压缩xvid驱动", codecGroup);
    auto* codecLayout = new QVBoxLayout(codecGroup);
    codecLayout->addWidget(CheckBox5);
    // The notes sit between the checkbox and the two install buttons, in this order.
    for (const char16_t* note :
         {u"提示：安装视频压给驱动时", u"有些杀软会阻止运行请点允许", u"并记住程序的所有操作！",
          u"注明：启用压缩方式后1小时录制的文件大小是60M！"})
        codecLayout->addWidget(new QLabel(QString::fromUtf16(note), codecGroup));
    codecLayout->addWidget(BitBtn18);
    codecLayout->addWidget(BitBtn19);

    BitBtn4 = button("BitBtn4", u"保存所有设置", this);

    // Two columns of groups, each packed at the top.
    auto* left = new QVBoxLayout;
    for (QWidget* w : {static_cast<QWidget*>(startGroup), static_cast<QWidget*>(mailGroup),
                       static_cast<QWidget*>(phoneGroup), static_cast<QWidget*>(folderGroup)})
        left->addWidget(w);
    left->addWidget(BitBtn4, 0, Qt::AlignLeft);
    // The trailing stretch takes the spare height, so the groups stay packed at the top.
    left->addStretch();
    auto* right = new QVBoxLayout;
    for (QWidget* w : {static_cast<QWidget*>(passwordGroup), static_cast<QWidget*>(spaceGroup),
                       static_cast<QWidget*>(videoGroup), static_cast<QWidget*>(codecGroup)})
        right->addWidget(w);
    right->addStretch();
    auto* layout = new QHBoxLayout(this);
    // A stretch of 1 on each side gives the two columns equal widths.
    layout->addLayout(left, 1);
    layout->addLayout(right, 1);

    connect(BitBtn4, &QPushButton::clicked, this, &SettingsPage::BitBtn4Click);
    connect(BitBtn5, &QPushButton::clicked, this, &SettingsPage::BitBtn5Click);
    connect(BitBtnSmtp, &QPushButton::clicked, this, [this] {
        // The hook is checked at click time, so the button does nothing until setSmtpSettingsHook
        // has given a hook.
        if (m_smtpHook)
            m_smtpHook();
    });
}

void SettingsPage::bind(SettingsPageLogic& logic, const MountList& mounts,
                        MessageService& messages) {
    m_logic = &logic;
    m_mounts = &mounts;
    m_messages = &messages;
    // The logic's callback is forwarded to the page's signal, so listeners connect to the page
    // rather than the logic. The lambda captures this, so the logic must not call it once the page
    // is gone. Binding again replaces the callback.
    m_logic->replayButtonShown = [this](bool shown) {
        Q_EMIT replayButtonShown(shown);
    };
}

void SettingsPage::setSmtpSettingsHook(std::function<void()> hook) {
    m_smtpHook = std::move(hook);
    // The button is enabled exactly when the hook holds a function; passing an empty one disables
    // it again.
    BitBtnSmtp->setEnabled(bool(m_smtpHook));
}

SettingsForm SettingsPage::form() const {
    SettingsForm f;
    f.cbb1 = cbb1->isChecked();
    f.cbb2 = cbb2->isChecked();
    f.cbb3 = cbb3->isChecked();
    f.cbb5 = cbb5->isChecked();
    f.cbjp = cbjp->isChecked();
    f.Edit3 = Edit3->text();
    f.CheckBox1 = CheckBox1->isChecked();
    f.Edit4 = Edit4->text();
    f.CheckBox2 = CheckBox2->isChecked();
    f.Edit5 = Edit5->text();
    f.Edit11 = Edit11->text();
    f.Edit12 = Edit12->text();
    // Edit8 is read too, though read-only, so a form sent to showForm comes back unchanged.
    f.Edit8 = Edit8->text();
    f.cbsp = cbsp->isChecked();
    f.CheckBox5 = CheckBox5->isChecked();
    return f;
}

void SettingsPage::showForm(const SettingsForm& f) {
    cbb1->setChecked(f.cbb1);
    cbb2->setChecked(f.cbb2);
    cbb3->setChecked(f.cbb3);
    cbb5->setChecked(f.cbb5);
    cbjp->setChecked(f.cbjp);
    Edit3->setText(f.Edit3);
    CheckBox1->setChecked(f.CheckBox1);
    Edit4->setText(f.Edit4);
    CheckBox2->setChecked(f.CheckBox2);
    Edit5->setText(f.Edit5);
    Edit11->setText(f.Edit11);
    Edit12->setText(f.Edit12);
    Edit8->setText(f.Edit8);
    cbsp->setChecked(f.cbsp);
    CheckBox5->setChecked(f.CheckBox5);
}

void SettingsPage::FillPage() {
    if (!m_logic)
        return;
    // Starts from what the controls show, so any field that fill leaves alone keeps its value on
    // screen.
    SettingsForm f = form();
    m_logic->fill(f);
    showForm(f);
}

void SettingsPage::BitBtn4Click() {
    if (m_logic)
        m_logic->save(form());
}

void SettingsPage::BitBtn5Click() {
    if (!m_mounts || !m_messages)
        return;
    // The dialog is modal and parented to the top-level window. Its choice is read after exec()
    // returns, however it was closed.
    Tqdljfm dialog(*m_mounts, *m_messages, window());
    dialog.exec();
    const QString chosen = dialog.chosenFolder();
    // An empty choice leaves Edit5 unchanged; any other choice goes through folderFieldText before
    // it is shown.
    if (!chosen.isEmpty())
        Edit5->setText(SettingsPageLogic::folderFieldText(chosen));
}
