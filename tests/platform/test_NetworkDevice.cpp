// Network cameras against real servers on 127.0.0.1 (tests/support/
// CameraServers.h): the stream's opening and its failures, each with its
// cause; a device that delivers the camera's pictures, survives the camera
// going away and stalling, and never shows the password.
#include "platform/capture/NetworkDevice.h"
#include "platform/capture/NetworkProbe.h"
#include "support/CameraServers.h"

#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <cstdio>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <utility>

extern "C" {
#include <libavcodec/avcodec.h>
}
#include <mutex>
#include <unistd.h>

namespace {

const char* const kPassword = "S3cr#t:p@ss/w%rd";

struct Frames final : FrameSink {
    void deliver(CapturedFrame&& frame) override {
        std::lock_guard lock(mutex);
        ++count;
        last = std::move(frame);
    }
    int frames() {
        std::lock_guard lock(mutex);
        return count;
    }
    CapturedFrame latest() {
        std::lock_guard lock(mutex);
        return last;
    }
    void deliverPacket(StreamPacket&& packet) override {
        std::lock_guard lock(mutex);
        packets.push_back(std::move(packet));
    }
    std::vector<StreamPacket> takePackets() {
        std::lock_guard lock(mutex);
        return std::exchange(packets, {});
    }
    // Waits for `more` frames beyond those seen so far.
    bool waitFor(int more, int ms = 15000) {
        const int target = frames() + more;
        return QTest::qWaitFor([&] { return frames() >= target; }, ms);
    }
    std::mutex mutex;
    int count = 0;
    CapturedFrame last;
    std::vector<StreamPacket> packets;
};

// What the process writes on its standard error while this object lives.
class StderrCapture {
public:
    StderrCapture() {
        std::fflush(stderr);
        m_saved = ::dup(2);
        m_file = std::tmpfile();
        ::dup2(::fileno(m_file), 2);
    }
    ~StderrCapture() { restore(); }
    QByteArray text() {
        restore();
        std::rewind(m_file);
        QByteArray out;
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, m_file)) > 0)
            out.append(buffer, qsizetype(n));
        return out;
    }

private:
    void restore() {
        if (m_saved < 0)
            return;
        std::fflush(stderr);
        ::dup2(m_saved, 2);
        ::close(m_saved);
        m_saved = -1;
    }
    int m_saved = -1;
    std::FILE* m_file = nullptr;
};

NetworkCamera cameraAt(const QString& address, const QString& user = {},
                       const QString& password = {},
                       NetworkCamera::Transport transport = NetworkCamera::Transport::Auto) {
    return NetworkCamera{QStringLiteral("门口"),
                         address,
                         user,
                         password,
                         transport,
                         NetworkCamera::Recording::Recompress,
                         {}};
}

class NetworkCameras : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_rtsp = new RtspCamera(RtspCamera::Options{
            QStringLiteral("admin"),
            QString::fromLatin1(kPassword),
            {QStringLiteral("/h264=h264:320x240@25"), QStringLiteral("/mjpeg=mjpeg:320x240@15"),
             QStringLiteral("/main=h264:1280x720@25"), QStringLiteral("/sub=h264:320x180@15"),
             QStringLiteral("/bframes=h264b:320x240@25")}});
    }
    static void TearDownTestSuite() {
        delete s_rtsp;
        s_rtsp = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(s_rtsp->ok()) << "the RTSP server did not start"; }

    static RtspCamera* s_rtsp;
};
RtspCamera* NetworkCameras::s_rtsp = nullptr;

TEST_F(NetworkCameras, OpensH264AndMotionJpegOverTcpAndUdpWithTheLogin) {
    const struct {
        const char* mount;
        NetworkCamera::Transport transport;
        const char* codec;
        double rate;
    } cases[] = {
        {"/h264", NetworkCamera::Transport::Auto, "H264", 25},
        {"/h264", NetworkCamera::Transport::Udp, "H264", 25},
        {"/mjpeg", NetworkCamera::Transport::Tcp, "MJPEG", 15},
        {"/mjpeg", NetworkCamera::Transport::Udp, "MJPEG", 15},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.mount << " " << int(c.transport));
        const std::atomic<bool> stop{false};
        try {
            NetworkStream stream(cameraAt(s_rtsp->address(QString::fromLatin1(c.mount)),
                                          QStringLiteral("admin"), QString::fromLatin1(kPassword),
                                          c.transport),
                                 10000, stop);
            EXPECT_EQ(stream.info(), (StreamInfo{QString::fromLatin1(c.codec), 320, 240, c.rate}));
            const QImage own = stream.next(QSize(), 5000);
            EXPECT_EQ(own.size(), QSize(320, 240));
            EXPECT_EQ(own.format(), QImage::Format_RGB888);
            EXPECT_EQ(stream.next(QSize(160, 120), 5000).size(), QSize(160, 120));
        } catch (const NetworkError& e) {
            ADD_FAILURE() << e.what();
        }
    }
}

TEST_F(NetworkCameras, EachFailureNamesItsCause) {
    SilentServer silent;
    WebPage page;
    HttpMjpegCamera http;
    ASSERT_TRUE(http.ok());
    const struct {
        const char* what;
        NetworkCamera camera;
        std::optional<NetworkFailure> failure; // nothing: it works
    } cases[] = {
        {"HTTP Motion-JPEG", cameraAt(http.address()), std::nullopt},
        {"wrong password",
         cameraAt(s_rtsp->address(), QStringLiteral("admin"), QStringLiteral("wrong")),
         NetworkFailure::LoginRefused},
        {"no login", cameraAt(s_rtsp->address()), NetworkFailure::LoginRefused},
        {"closed port", cameraAt(QStringLiteral("rtsp://127.0.0.1:%1/h264").arg(freePort())),
         NetworkFailure::Refused},
        {"a server that never answers",
         cameraAt(QStringLiteral("rtsp://127.0.0.1:%1/h264").arg(silent.port())),
         NetworkFailure::TimedOut},
        {"a web page", cameraAt(page.address()), NetworkFailure::NotVideo},
        {"no such path",
         cameraAt(s_rtsp->address(QStringLiteral("/nothing")), QStringLiteral("admin"),
                  QString::fromLatin1(kPassword)),
         NetworkFailure::NotVideo},
    };
    StderrCapture stderrText;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::atomic<bool> stop{false};
        std::optional<NetworkFailure> failure;
        QString detail;
        try {
            NetworkStream stream(c.camera, 2500, stop);
            stream.next(QSize(), 5000);
        } catch (const NetworkError& e) {
            failure = e.kind();
            detail = e.detail();
        }
        EXPECT_EQ(failure, c.failure) << detail.toStdString();
        if (failure) {
            EXPECT_FALSE(networkFailureText(*failure).isEmpty());
        }
    }
    EXPECT_FALSE(stderrText.text().contains(kPassword)) << "the password reached standard error";
}

TEST_F(NetworkCameras, TheDeviceDeliversPicturesAtTheSizeAskedWithTheirArrivalTime) {
    auto cache = std::make_shared<StreamInfoCache>();
    NetworkDevice device(
        cameraAt(s_rtsp->address(), QStringLiteral("admin"), QString::fromLatin1(kPassword)),
        cache);
    EXPECT_TRUE(device.reconnectsItself());
    EXPECT_TRUE(device.formats().isEmpty()) << "nothing is known before a connection";
    Frames frames;
    device.open();
    device.setFormat(160, 120);
    device.start(frames);
    ASSERT_TRUE(frames.waitFor(10));
    const CapturedFrame first = frames.latest();
    EXPECT_EQ(first.image.size(), QSize(160, 120));
    EXPECT_EQ(first.frameRate, 25);
    ASSERT_TRUE(frames.waitFor(5));
    EXPECT_GT(frames.latest().timestampUs, first.timestampUs);
    EXPECT_EQ(device.formats(), (QList<VideoFormat>{{QStringLiteral("H264"), 320, 240, 320, 240}}));
    device.close();
    const int afterClose = frames.frames();
    QTest::qWait(300);
    EXPECT_EQ(frames.frames(), afterClose) << "a frame came after close()";

    // What the connection learned stays known without one.
    NetworkDevice again(device.camera(), cache);
    EXPECT_EQ(again.formats().size(), 1);
}

TEST_F(NetworkCameras, KeptAsItComesTheMainStreamGivesPacketsAndTheSecondThePictures) {
    NetworkCamera camera = cameraAt(s_rtsp->address(QStringLiteral("/main")),
                                    QStringLiteral("admin"), QString::fromLatin1(kPassword));
    camera.recording = NetworkCamera::Recording::Passthrough;
    camera.subAddress = s_rtsp->address(QStringLiteral("/sub"));
    NetworkDevice device(camera);
    EXPECT_FALSE(device.deliversPackets()) << "not before it is open";
    Frames sink;
    device.open();
    device.setFormat(320, 180);
    device.start(sink);
    // Until the second stream gives pictures the main one's stand in; from
    // then on the pictures are the second stream's (15 a second, the main
    // one has 25), and the main stream is only handed over.
    ASSERT_TRUE(QTest::qWaitFor([&] { return sink.latest().frameRate == 15; }, 15000));
    ASSERT_TRUE(sink.waitFor(30));
    EXPECT_TRUE(device.deliversPackets());
    EXPECT_EQ(device.passthroughRefusal(), QString());
    EXPECT_EQ(device.secondStreamProblem(), QString());
    EXPECT_EQ(sink.latest().frameRate, 15);
    EXPECT_EQ(sink.latest().image.size(), QSize(320, 180));
    const std::vector<StreamPacket> packets = sink.takePackets();
    ASSERT_GE(packets.size(), 40u);
    // A key frame a second, each packet a picture of the main stream.
    std::vector<size_t> keys;
    for (size_t i = 0; i < packets.size(); ++i) {
        const StreamPacket& p = packets[i];
        ASSERT_NE(p.stream, nullptr);
        EXPECT_EQ(p.stream, packets[0].stream) << "one description per connection";
        EXPECT_FALSE(p.data.isEmpty());
        EXPECT_EQ(p.frameRate, 25);
        if (i > 0) {
            EXPECT_GE(p.timestampUs, packets[i - 1].timestampUs);
        }
        if (p.key)
            keys.push_back(i);
    }
    EXPECT_EQ(packets[0].stream->codec_id, AV_CODEC_ID_H264);
    EXPECT_EQ(packets[0].stream->width, 1280);
    EXPECT_EQ(packets[0].stream->height, 720);
    ASSERT_GE(keys.size(), 2u);
    EXPECT_EQ(keys[1] - keys[0], 25u);
    device.close();

    // A second stream that gives nothing: the main stream's own pictures
    // stand in (the live picture and the alarm check never go blind), and
    // the device says why.
    camera.subAddress = s_rtsp->address(QStringLiteral("/nosuch"));
    NetworkDevice blind(camera);
    Frames stand;
    blind.open();
    blind.setFormat(320, 180);
    blind.start(stand);
    ASSERT_TRUE(stand.waitFor(20));
    EXPECT_EQ(stand.latest().frameRate, 25);
    EXPECT_TRUE(blind.deliversPackets());
    EXPECT_GE(stand.takePackets().size(), 20u);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !blind.secondStreamProblem().isEmpty(); }, 10000));
    EXPECT_EQ(blind.secondStreamProblem(), networkFailureText(NetworkFailure::NotVideo));
    blind.close();

    // Without a second stream the main one is decoded for the pictures too.
    camera.subAddress.clear();
    NetworkDevice alone(camera);
    Frames own;
    alone.open();
    alone.setFormat(320, 180);
    alone.start(own);
    ASSERT_TRUE(own.waitFor(20));
    EXPECT_EQ(own.latest().frameRate, 25);
    EXPECT_TRUE(alone.deliversPackets());
    EXPECT_GE(own.takePackets().size(), 20u);
}

TEST_F(NetworkCameras, AStreamWithBFramesIsRecordedByRecompressionInstead) {
    NetworkCamera camera = cameraAt(s_rtsp->address(QStringLiteral("/bframes")),
                                    QStringLiteral("admin"), QString::fromLatin1(kPassword));
    camera.recording = NetworkCamera::Recording::Passthrough;
    camera.subAddress = s_rtsp->address(QStringLiteral("/sub"));
    NetworkDevice device(camera);
    Frames sink;
    device.open();
    device.start(sink);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !device.passthroughRefusal().isEmpty(); }, 15000));
    EXPECT_TRUE(device.passthroughRefusal().contains(QStringLiteral("B-frames")))
        << device.passthroughRefusal().toStdString();
    // From then on the main stream's own pictures come, and no packet.
    sink.takePackets();
    ASSERT_TRUE(sink.waitFor(20));
    EXPECT_FALSE(device.deliversPackets());
    EXPECT_EQ(sink.latest().frameRate, 25);
    EXPECT_TRUE(sink.takePackets().empty());
}

TEST_F(NetworkCameras, ADeviceConnectsAgainByItselfAfterTheCameraWentAwayOrStalled) {
    RtspCamera camera;
    ASSERT_TRUE(camera.ok());
    NetworkDevice::Timing timing;
    timing.readMs = 1500;
    timing.firstRetryMs = 200;
    timing.maxRetryMs = 800;
    NetworkDevice device(cameraAt(camera.address()), {}, timing);
    Frames frames;
    device.open();
    device.start(frames);
    ASSERT_TRUE(frames.waitFor(5));
    EXPECT_EQ(device.connections(), 1);

    // Gone: the frames stop, the device keeps trying.
    camera.kill();
    QTest::qWait(2500);
    const int whileGone = frames.frames();
    QTest::qWait(1000);
    EXPECT_EQ(frames.frames(), whileGone);
    EXPECT_TRUE(device.lastFailure().has_value());
    // Back on the same port: pictures again, without anyone's help.
    ASSERT_TRUE(camera.start());
    ASSERT_TRUE(frames.waitFor(5, 20000)) << "the device did not come back";
    EXPECT_GE(device.connections(), 2);

    // Stalled: the connection times out and is tried again; closing the
    // device meanwhile returns (the camera is still stopped).
    // What the socket still holds is read first.
    camera.pause();
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return device.lastFailure() == NetworkFailure::TimedOut; }, 15000));
    device.close();
    EXPECT_FALSE(device.isOpen());
    camera.resume();
}

TEST_F(NetworkCameras, TheProbeReportsTheStreamAndAPictureWithoutHoldingTheWindow) {
    auto cache = std::make_shared<StreamInfoCache>();
    NetworkProbe probe(cache);
    QSignalSpy finished(&probe, &NetworkProbe::finished);
    const NetworkCamera camera = cameraAt(s_rtsp->address(QStringLiteral("/mjpeg")),
                                          QStringLiteral("admin"), QString::fromLatin1(kPassword));
    probe.start(camera);
    EXPECT_TRUE(probe.busy());
    // The event loop goes on while the camera is tried.
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(10);
    ASSERT_TRUE(finished.wait(15000));
    EXPECT_GT(ticks, 0);
    const auto result = finished.at(0).at(0).value<NetworkProbe::Result>();
    EXPECT_TRUE(result.ok) << result.detail.toStdString();
    EXPECT_EQ(result.info.codec, QStringLiteral("MJPEG"));
    EXPECT_EQ(result.picture.size(), QSize(320, 240));
    EXPECT_EQ(cache->find(camera.address), result.info);
    EXPECT_FALSE(probe.busy());

    // A trial dropped half-way never reports.
    finished.clear();
    probe.start(cameraAt(s_rtsp->address(), QStringLiteral("admin"), QStringLiteral("wrong")));
    probe.cancel();
    QTest::qWait(1500);
    EXPECT_EQ(finished.count(), 0);
}

} // namespace
