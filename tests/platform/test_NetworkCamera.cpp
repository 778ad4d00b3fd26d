// Network camera addresses: what the dialog refuses, how an address is shown
// with its password masked, and the address FFmpeg opens with the login.
#include "platform/capture/NetworkCamera.h"
#include "platform/capture/NetworkDevice.h"

#include <gtest/gtest.h>

namespace {

QString q(const char* utf8) {
    return QString::fromUtf8(utf8);
}

TEST(NetworkAddress, RefusesWhatCannotWork) {
    const struct {
        const char* address;
        bool usable;
    } cases[] = {
        {"rtsp://192.168.1.64/Streaming/Channels/101", true},
        {"rtsp://cam.local:554/live", true},
        {"RTSP://192.168.1.64:8554/h264", true},
        {"http://192.168.1.20:8080/video.mjpg", true},
        {"https://cam.example.com/mjpeg?res=hd", true},
        {"rtsp://admin:secret@192.168.1.64:554/x", true},
        {"rtsp://[fe80::1]:554/x", true},
        {"rtsp://host:1/x", true},
        {"rtsp://host:65535/x", true},
        {"", false},
        {"192.168.1.64/live", false},  // no scheme
        {"rtmp://host/live", false},   // another scheme
        {"file:///dev/video0", false}, // another scheme
        {"rtsp:/host/live", false},    // not "://"
        {"rtsp:///live", false},       // no host
        {"rtsp://:554/live", false},   // no host
        {"rtsp://user@/live", false},  // no host after the login
        {"rtsp://host:0/live", false}, // port out of range
        {"rtsp://host:65536/live", false},
        {"rtsp://host:/live", false},     // an empty port
        {"rtsp://host:port/live", false}, // not a number
        {"rtsp://host:-5/live", false},
        {"rtsp://host name/live", false}, // a blank
        {"rtsp://host/li ve", false},
        {" rtsp://host/live", false},
        {"rtsp://host/live\n", false}, // a line break
        {"rtsp://host/li\rve", false},
        {"rtsp://[fe80::1/x", false}, // an IPv6 host without its bracket
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        const std::optional<QString> problem = NetworkAddress::problem(q(c.address));
        EXPECT_EQ(!problem.has_value(), c.usable) << (problem ? problem->toStdString() : "");
        if (problem) {
            EXPECT_FALSE(problem->isEmpty());
        }
    }
}

TEST(NetworkAddress, ShownWithThePasswordMasked) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"rtsp://admin:secret@192.168.1.64:554/x", "rtsp://admin:***@192.168.1.64:554/x"},
        {"http://u:p%40ss@host/v.mjpg", "http://u:***@host/v.mjpg"},
        {"rtsp://admin@host/x", "rtsp://admin@host/x"}, // no password
        {"rtsp://host/x", "rtsp://host/x"},
        {"opening rtsp://a:b@h/x failed; http://c:d@e/ too",
         "opening rtsp://a:***@h/x failed; http://c:***@e/ too"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NetworkAddress::masked(q(c.in)), q(c.out)) << c.in;
}

TEST(NetworkAddress, TheLoginGoesIntoTheAddressEncoded) {
    NetworkCamera camera;
    camera.address = q("rtsp://127.0.0.1:8554/h264");
    EXPECT_EQ(NetworkAddress::withLogin(camera), QByteArray("rtsp://127.0.0.1:8554/h264"))
        << "no user: the address as it is";
    camera.user = q("admin");
    camera.password = q("p@ss:w/rd% 密");
    EXPECT_EQ(NetworkAddress::withLogin(camera),
              QByteArray("rtsp://admin:p%40ss%3Aw%2Frd%25%20%E5%AF%86@127.0.0.1:8554/h264"));
    // A login in the address gives way to the camera's.
    camera.address = q("rtsp://old:gone@127.0.0.1:8554/h264");
    EXPECT_EQ(NetworkAddress::withLogin(camera),
              QByteArray("rtsp://admin:p%40ss%3Aw%2Frd%25%20%E5%AF%86@127.0.0.1:8554/h264"));
}

// A running camera is started again when the user changed anything of it.
TEST(NetworkDeviceSetup, AnyChangedFieldIsAnotherSetup) {
    NetworkCamera base;
    base.name = q("门口");
    base.address = q("rtsp://192.168.1.64/main");
    base.user = q("admin");
    base.password = q("secret");
    const NetworkDevice running(base);
    EXPECT_TRUE(running.sameSetupAs(NetworkDevice(base)));
    const struct {
        const char* what;
        void (*change)(NetworkCamera&);
    } changes[] = {
        {"address",
         [](NetworkCamera& c) {
             c.address = q("rtsp://192.168.1.65/main");
         }},
        {"password",
         [](NetworkCamera& c) {
             c.password = q("other");
         }},
        {"transport",
         [](NetworkCamera& c) {
             c.transport = NetworkCamera::Transport::Udp;
         }},
        {"recording",
         [](NetworkCamera& c) {
             c.recording = NetworkCamera::Recording::Passthrough;
         }},
        {"second stream",
         [](NetworkCamera& c) {
             c.subAddress = q("rtsp://192.168.1.64/sub");
         }},
    };
    for (const auto& c : changes) {
        SCOPED_TRACE(c.what);
        NetworkCamera changed = base;
        c.change(changed);
        EXPECT_FALSE(running.sameSetupAs(NetworkDevice(changed)));
    }
}

} // namespace
