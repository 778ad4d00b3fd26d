#pragma once

#include <QString>
#include <utility>

// The tray of a CD drive, moved by the drive's eject and close requests.
// Opens the drive for each move and closes it again; holds nothing between
// moves. Any thread; a move blocks while the drive works.
class CdTray {
public:
    explicit CdTray(QString device) : m_device(std::move(device)) {}

    // MciOk, or MciErrNoCdDrive when the drive cannot be opened or refuses
    // the move (no such drive, no tray, not a CD drive).
    int open() const;
    int close() const;

    const QString& device() const { return m_device; }

private:
    int move(unsigned long request) const;

    QString m_device;
};
