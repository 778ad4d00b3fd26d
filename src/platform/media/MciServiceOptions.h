#pragma once

#include <QByteArray>
#include <QString>

// How the media control service plays: the outputs and waits of its libmpv
// devices (MpvDevice) and the drive its tray command moves (CdTray). A plain
// value, copied into the service.
struct MciServiceOptions {
    // libmpv's video and audio outputs ("vo", "ao"); empty leaves libmpv's
    // own choice. Tests use "null" for both: playback still advances in time.
    QByteArray videoOutput;
    QByteArray audioOutput;
    // How long "open" waits for the player to load a file, and a seek for
    // the player to settle, before giving up.
    int loadTimeoutMs = 10000;
    int seekTimeoutMs = 3000;
    // The drive that "set cdaudio door open|closed" moves.
    QString cdDevice = QStringLiteral("/dev/cdrom");

    // The defaults, with both outputs "null" when the environment variable
    // KELVOR_MCI_NULL_OUTPUT is set to a non-empty value (runs without a
    // display or sound card).
    static MciServiceOptions fromEnvironment();
};
