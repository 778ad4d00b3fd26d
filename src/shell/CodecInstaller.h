#pragma once

#include "shell/ShellPorts.h"

#include <QString>
#include <QStringList>

class TGlobal;
class MessageService;
class DesktopOpener;
class WindowCloser;

// The Xvid codec beside the program: its files are copied into the user's own
// codec folder at every start; the settings page's two buttons open the
// installation folder "vfw/bin" beside the program in the file manager or
// hand its setup file "xvid.inf" to the desktop; and while "Xvid" is the
// chosen compression, the codec's status windows ("Xvid Status" in the title,
// with case) are closed once a second.
//
// Copy failures (a missing file, a folder that cannot be written) are
// ignored file by file. User-interface thread only.
class CodecInstaller final : public CodecPort {
public:
    CodecInstaller(const TGlobal& global, MessageService& messages, DesktopOpener& desktop,
                   WindowCloser& windows, QString programFolder, QString codecFolder);

    // The codec's files, in the order they are copied.
    static const QStringList& codecFiles();
    QString installFolder() const; // <program folder>/vfw/bin
    QString setupFile() const;     // <program folder>/vfw/bin/xvid.inf

    void copyCodecFiles() override;
    void manualInstall() override;
    void automaticInstall() override;
    void closeStatusWindows() override;

private:
    const TGlobal& m_global;
    MessageService& m_messages;
    DesktopOpener& m_desktop;
    WindowCloser& m_windows;
    QString m_programFolder;
    QString m_codecFolder;
};
