/*
 * Holds the user's network cameras loaded from the settings file and guards every change to them.
 * problem() checks a camera against the other cameras, the PC camera names and the address rules.
 * add, replace and remove build a changed copy of the list, write it through save() and adopt it
 * only when the write succeeded. Each refusal is returned as text, and success as std::nullopt.
 */
#include "monitor/NetworkCameraList.h"

#include "platform/profile/ProfileFile.h"
#include "settings/CameraSettings.h"

// m_cameras is initialised from m_settingsPath, so m_settingsPath must be declared before
// m_cameras for it to be constructed first.
NetworkCameraList::NetworkCameraList(QString settingsPath, QStringList pcCameras)
    : m_settingsPath(std::move(settingsPath)), m_pcCameras(std::move(pcCameras)),
      m_cameras(CameraSettings::load(m_settingsPath)) {}

std::optional<QString> NetworkCameraList::problem(const NetworkCamera& camera, int index) const {
    const QString name = camera.name.trimmed();
    if (name.isEmpty())
        return QStringLiteral("请填写摄像机名称。");
    // Other_Control covers characters such as line feed, carriage return and tab. The Unicode line
    // and paragraph separators are not in that category, so they are tested separately.
    for (const QChar c : name) {
        if (c.category() == QChar::Other_Control || c == QChar::LineSeparator ||
            c == QChar::ParagraphSeparator)
            return QStringLiteral("摄像机名称中不能有换行或控制字符。");
    }
    // Names compare case-insensitively, so "gate" is refused when "Gate" exists. The camera at
    // index is skipped so it can keep its own name, and index -1 compares against all cameras.
    for (int i = 0; i < count(); ++i) {
        if (i != index && m_cameras[size_t(i)].name.compare(name, Qt::CaseInsensitive) == 0)
            return QStringLiteral("已有名为“%1”的网络摄像机，请换一个名称。").arg(name);
    }
    for (const QString& pc : m_pcCameras) {
        if (pc.compare(name, Qt::CaseInsensitive) == 0)
            return QStringLiteral("电脑上已有名为“%1”的摄像头，请换一个名称。").arg(name);
    }
    // The main address is always checked, even when empty. The second address is checked only when
    // filled in, and its reason is prefixed so the user knows which field failed.
    if (const auto why = NetworkAddress::problem(camera.address.trimmed()))
        return why;
    if (const QString sub = camera.subAddress.trimmed(); !sub.isEmpty()) {
        if (const auto why = NetworkAddress::problem(sub))
            return QStringLiteral("辅码流地址：") + *why;
    }
    return std::nullopt;
}

std::optional<QString> NetworkCameraList::add(const NetworkCamera& camera) {
    return replace(-1, camera);
}

std::optional<QString> NetworkCameraList::replace(int index, const NetworkCamera& camera) {
    // An index at or beyond count() is refused. Any negative index appends, which is how add uses
    // it.
    if (index >= count())
        return QStringLiteral("没有这台摄像机。");
    if (const auto why = problem(camera, index))
        return why;
    // Stored trimmed, so later name comparisons and the settings file carry no surrounding spaces.
    NetworkCamera clean = camera;
    clean.name = clean.name.trimmed();
    clean.address = clean.address.trimmed();
    clean.subAddress = clean.subAddress.trimmed();
    std::vector<NetworkCamera> changed = m_cameras;
    if (index < 0)
        changed.push_back(clean);
    else
        changed[size_t(index)] = clean;
    return save(changed);
}

std::optional<QString> NetworkCameraList::remove(int index) {
    if (index < 0 || index >= count())
        return QStringLiteral("没有这台摄像机。");
    std::vector<NetworkCamera> changed = m_cameras;
    changed.erase(changed.begin() + index);
    return save(changed);
}

QString NetworkCameraList::line(int index) const {
    const NetworkCamera& c = m_cameras.at(size_t(index));
    return QStringLiteral("%1    %2").arg(c.name, NetworkAddress::masked(c.address));
}

// Writes first and replaces m_cameras only afterwards, so a failed write leaves the list in memory
// unchanged. Only ProfileWriteError becomes a returned message; any other exception propagates to
// the caller.
std::optional<QString> NetworkCameraList::save(const std::vector<NetworkCamera>& cameras) {
    try {
        CameraSettings::save(m_settingsPath, cameras);
    } catch (const ProfileWriteError& e) {
        return QStringLiteral("网络摄像机设置无法保存：%1").arg(e.message());
    }
    m_cameras = cameras;
    return std::nullopt;
}
