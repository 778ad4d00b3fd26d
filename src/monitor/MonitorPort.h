#pragma once

#include <QString>

// What the application shell asks of live monitoring during start-up,
// activation and shutdown: devices, the monitoring button and the recording.
// RecordingController implements it. User-interface thread only.
class MonitorPort {
public:
    virtual ~MonitorPort() = default;
    // Window activation: refill the device list, keep the chosen device (at
    // the start the one chosen last, else the first) and list its formats
    // (a running capture is never touched).
    virtual void refillDevices() = 0;
    // Whether any camera is monitored.
    virtual bool isMonitoring() const = 0;
    // The automatic start: every camera monitored when the program last ran
    // starts (those missing when they appear); without any kept, the
    // monitoring button of the chosen camera is turned over and its click
    // action run.
    virtual void toggleMonitoring() = 0;
    // Close the running recordings: mark them finished, disconnect the
    // cameras, close the AVI files.
    virtual void closeRecording() = 0;
    // The default-size box, ticked or not; a change runs the box's own click
    // (which stores the setting and writes the settings file).
    virtual void setDefaultSizeBox(bool on) = 0;
    // The capture width and height fields.
    virtual void setCaptureSizeTexts(const QString& width, const QString& height) = 0;
};
