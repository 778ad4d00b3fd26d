#pragma once

#include "platform/capture/CaptureDevice.h"
#include "platform/capture/NetworkCamera.h"

#include <QImage>
#include <QSize>
#include <QString>
#include <atomic>
#include <memory>
#include <optional>
#include <stdexcept>

// What a network camera's connection learned of its stream.
struct StreamInfo {
    QString codec; // "H264", "HEVC", "MJPEG", "MPEG4", ...
    int width = 0;
    int height = 0;
    double frameRate = 0; // what the stream says; 0 when it says nothing
    friend bool operator==(const StreamInfo&, const StreamInfo&) = default;
};

// Why a connection to a network camera failed.
enum class NetworkFailure {
    Unreachable,      // no route to the host, or its name cannot be resolved
    Refused,          // nothing listens at the port
    TimedOut,         // the camera did not answer in time, or stopped sending
    LoginRefused,     // user name or password refused
    NotVideo,         // the address answers, but with no video stream
    UnsupportedCodec, // a video stream this program cannot decode
    Ended,            // the camera closed the connection
    Reordered,        // its packets come out of order (B-frames): not kept as they come
    Other,
};

// The failure of a connection: its kind and FFmpeg's words (any address in
// them has its password masked).
class NetworkError : public std::runtime_error {
public:
    NetworkError(NetworkFailure kind, const QString& detail);
    NetworkFailure kind() const { return m_kind; }
    QString detail() const { return m_detail; }

private:
    NetworkFailure m_kind;
    QString m_detail;
};

// One connection to a network camera through libavformat: the stream's
// opening (RTSP over TCP or UDP, Motion-JPEG over HTTP), then its pictures,
// decoded and scaled to the size asked for.
//
// Every blocking step has a deadline, kept by libavformat's interrupt
// callback: the opening `connectMs`, each picture `readMs`; a stop flag set
// from another thread ends any step at once (within a poll of the socket).
// Beyond that the protocol's own time-outs are set (RTSP's "timeout", HTTP's
// "rw_timeout"). Failures throw NetworkError. One thread at a time; the
// stop flag may be set from any.
//
// `address` is the camera's own by default; its second stream is opened with
// the same login and transport.
class NetworkStream {
public:
    NetworkStream(const NetworkCamera& camera, int connectMs, const std::atomic<bool>& stop,
                  const QString& address = {});
    ~NetworkStream();
    NetworkStream(const NetworkStream&) = delete;
    NetworkStream& operator=(const NetworkStream&) = delete;

    const StreamInfo& info() const { return m_info; }
    // The next picture of the stream at `size` (its own size when empty).
    QImage next(QSize size, int readMs);

    // The next packet of the video stream as it came, stamped with the moment
    // it arrived and the stream's description (shared by every packet of
    // this connection).
    StreamPacket nextPacket(int readMs);
    // Decodes the packet nextPacket() gave last: its
    // picture at `size` (its own size when empty), or a null image when the
    // decoder holds it back or refused the packet.
    QImage decodeLast(QSize size);
    // Why an AVI file cannot keep this stream's packets as they come (a
    // codec it cannot hold, B-frames whose order its index cannot keep), or
    // nothing.
    std::optional<QString> passthroughProblem() const;

    // FFmpeg's log lines go to standard error with every password in an
    // address masked. Once per process; any thread.
    static void maskLogPasswords();

private:
    struct State;
    std::unique_ptr<State> m_state;
    StreamInfo m_info;
};

// A message in Chinese that names the cause, for the user.
QString networkFailureText(NetworkFailure kind);
