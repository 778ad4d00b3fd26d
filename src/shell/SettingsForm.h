#pragma once

#include <QString>

// What the controls of the page "基础数据设置" hold, as plain values, so that
// filling and saving run without a window. Members carry the names of the
// controls they stand for.
struct SettingsForm {
    bool cbb1 = false;                   // "开机自动启动本程序"
    bool cbb2 = false;                   // "软件启动时直接进入视频监控状态"
    bool cbb3 = false;                   // "启动时自小化到系统托盘(Windows右下角)"
    bool cbb5 = false;                   // "启用报警截图功能"
    bool cbjp = false;                   // "启用抓拍帧回放"
    QString Edit3;                       // "接收邮箱地址："
    bool CheckBox1 = false;              // "启用发送邮箱功能"
    QString Edit4;                       // "接收短信的手机号码："
    bool CheckBox2 = false;              // "启用发送到手机功能": neither stored nor used
    QString Edit5;                       // "视频文件保存位置"
    QString Edit11;                      // "进入软件需要密码"
    QString Edit12;                      // "确认密码"
    QString Edit8 = QStringLiteral("0"); // free space in GB, read-only
    bool cbsp = false;                   // "启用保存视频"
    bool CheckBox5 = false;              // compression: ticked for anything but "msvc"
};
