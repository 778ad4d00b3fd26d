#pragma once

#include "platform/media/Mci.h"

#include <QString>
#include <cstring>
#include <ostream>

// One command string sent to an MCI service as the program sends it, with a
// 128-byte reply buffer filled with 'x' beforehand (so a reply that is not
// ended shows), and what came back.
struct MciReply {
    int code = -1;
    QString text;
};

inline MciReply sendMci(Mci& mci, const QString& command) {
    char buffer[128];
    std::memset(buffer, 'x', sizeof buffer);
    MciReply r;
    r.code = mci.mciSendStringA(command, buffer, sizeof buffer, 0);
    r.text = QString::fromUtf8(buffer);
    return r;
}

inline std::ostream& operator<<(std::ostream& os, const MciReply& r) {
    return os << r.code << " \"" << r.text.toStdString() << '"';
}
