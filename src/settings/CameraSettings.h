#pragma once

#include "platform/capture/NetworkCamera.h"

#include <QString>
#include <vector>

// The user's network cameras in the settings file, section [cameras]: one
// key per camera (camera1, camera2, ... in the list's order), its value the
// camera's fields as a query string whose parts are percent-encoded:
//
//   [cameras]
//   camera1=name=%E5%A4%A7%E9%97%A8&address=rtsp%3A%2F%2F192.168.1.64%2FStreaming&user=admin&password=...&transport=tcp
//
// The password sits in the file as the user gave it (percent-encoding hides
// nothing); the file is to be kept readable by its user only. The keys of
// [Judge] are never touched.
namespace CameraSettings {

// The cameras of the file, in order. A value without a name, or with a name
// that came before, is passed over; a missing file or section is no camera.
std::vector<NetworkCamera> load(const QString& settingsPath);
// Replaces the section's keys by these cameras. Throws ProfileWriteError.
void save(const QString& settingsPath, const std::vector<NetworkCamera>& cameras);

// One camera's value, and back (an empty name when there is none).
QString encode(const NetworkCamera& camera);
NetworkCamera decode(const QString& value);

inline constexpr char16_t kSection[] = u"cameras";

} // namespace CameraSettings
