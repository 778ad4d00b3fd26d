#pragma once

// The interfaces the shell offers its own pieces, so that the main window can
// be driven with fakes: the video codec and the password gates. The ports of
// the subsystems live beside them (monitor/MonitorPort.h,
// player/PlayerPort.h, motion/ReplayPort.h). User-interface thread only.

// The video codec: the copy of its files at the first showing, the two
// installation buttons of the settings page and the status-window closer of
// Timer12.
class CodecPort {
public:
    virtual ~CodecPort() = default;
    virtual void copyCodecFiles() = 0;
    virtual void manualInstall() = 0;      // BitBtn18
    virtual void automaticInstall() = 0;   // BitBtn19
    virtual void closeStatusWindows() = 0; // every tick of Timer12
};

// A password gate: shows its dialog modally and tells whether it was passed.
class PasswordGate {
public:
    virtual ~PasswordGate() = default;
    virtual bool ask() = 0;
};
