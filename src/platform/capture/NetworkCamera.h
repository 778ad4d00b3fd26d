#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// A network camera as the user describes it: a name (its place in the device
// list), an address (rtsp://, http:// or https://), a user name and a
// password for its login, and for RTSP the transport of the picture; how it
// is recorded and, optionally, the address of its second (smaller) stream.
struct NetworkCamera {
    enum class Transport { Auto, Tcp, Udp }; // Auto is TCP
    // Recompress: the decoded picture with our stamp, encoded as the
    // settings say. Passthrough: the camera's own packets as they come.
    enum class Recording { Recompress, Passthrough };
    QString name;
    QString address;
    QString user;
    QString password;
    Transport transport = Transport::Auto;
    Recording recording = Recording::Recompress;
    // The second stream (same login and transport); when set, the live
    // picture and the alarm check come from it and the main stream of a
    // passthrough camera is never decoded.
    QString subAddress;

    friend bool operator==(const NetworkCamera&, const NetworkCamera&) = default;
};

namespace NetworkAddress {

// What makes an address unusable, as a text for the user (Chinese), or
// nothing: a scheme other than rtsp, http or https; no host; a blank or a
// line break anywhere; a port outside 1 ... 65535.
std::optional<QString> problem(const QString& address);

// The address as it may be shown anywhere: a password in it is replaced by
// "***" (user names stay). A text that is no address is returned with every
// "user:password@" part masked all the same.
QString masked(const QString& address);

// Masks "scheme://user:password@" in any text (a library's log line).
QString maskedInText(const QString& text);

// The address FFmpeg opens: the camera's user name and password (when the
// user name is set) put into it, percent-encoded; a user name in the
// address itself gives way to them.
QByteArray withLogin(const NetworkCamera& camera);

} // namespace NetworkAddress
