#pragma once

#include <QString>

// What the application shell asks of live monitoring during start-up,
// activation and shutdown: devices, the monitoring button and the recording.
// RecordingController implements it. User-interface thread only.
class MonitorPort {
public:
    virtual ~MonitorPort() = default;
    // Window activation: refill the device list, select the first device and
    // list its formats (a running capture is never touched).
    virtual void refillDevices() = 0;
    // The monitoring button's down state: the one flag that says monitoring
    // is on.
    virtual bool isMonitoring() const = 0;
    // The automatic start: turn the monitoring button to the opposite of its
    // state and run its click action.
    virtual void toggleMonitoring() = 0;
    // Close the running recording: mark it finished, disconnect the camera,
    // close the AVI file.
    virtual void closeRecording() = 0;
    // The default-size box, ticked or not; a change runs the box's own click
    // (which stores the setting and writes the settings file).
    virtual void setDefaultSizeBox(bool on) = 0;
    // The capture width and height fields.
    virtual void setCaptureSizeTexts(const QString& width, const QString& height) = 0;
};
