#pragma once

#include "platform/capture/NetworkCamera.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

// The user's network cameras as the dialog "网络摄像机" edits them: the list
// of the settings file's [cameras] section, what makes a camera unusable
// (said before anything is saved), and its changes, each saved at once.
//
// A camera needs a name that no other camera and no camera of the PC has
// (case not mattering) and that holds no line break, and a usable address
// (NetworkAddress::problem). The texts are for the user, in Chinese. User-
// interface thread only.
class NetworkCameraList {
public:
    // `pcCameras`: the names of the PC's own cameras in the device list.
    NetworkCameraList(QString settingsPath, QStringList pcCameras);

    const std::vector<NetworkCamera>& cameras() const { return m_cameras; }
    int count() const { return static_cast<int>(m_cameras.size()); }

    // What keeps `camera` from taking the place `index` (-1: a new camera);
    // nothing when it can be saved.
    std::optional<QString> problem(const NetworkCamera& camera, int index) const;

    // Each saves the list; on a problem or a file that cannot be written the
    // list stays as it was and the text says why.
    std::optional<QString> add(const NetworkCamera& camera);
    std::optional<QString> replace(int index, const NetworkCamera& camera);
    std::optional<QString> remove(int index);

    // The camera as the list shows it: its name and its address with the
    // password masked.
    QString line(int index) const;

private:
    std::optional<QString> save(const std::vector<NetworkCamera>& cameras);

    const QString m_settingsPath;
    const QStringList m_pcCameras;
    std::vector<NetworkCamera> m_cameras;
};
