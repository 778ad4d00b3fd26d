// The command interpreter of the media service over a recording fake device:
// how each command string becomes calls on the device, how positions are
// converted between time formats, and the errors of malformed commands.
// The libmpv device itself is tested in test_MciService.cpp.
#include "platform/media/MciDevice.h"
#include "platform/media/MciService.h"
#include "support/MciReply.h"
#include "support/TempDir.h"

#include <QFile>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace {

// A device 2 s long at 10 frames a second with a 64 × 48 picture; every call
// is written to a log shared with the test.
class FakeDevice final : public MciDevice {
public:
    // m_log refers to the fixture's log, which is declared before mci and so outlives the service
    // and its devices.
    explicit FakeDevice(QStringList& log) : m_log(log) {}

    int load(const QString& path, std::optional<qint64> parentWindow) override {
        // An absent parent window is logged as -1.
        m_log << QStringLiteral("load %1 parent %2").arg(path).arg(parentWindow.value_or(-1));
        return loadResult;
    }
    double duration() const override { return 2.0; }
    double frameRate() const override { return 10.0; }
    // 0.75 s, which status reports as 750 milliseconds or 7.5 frames at 10 a second.
    double position() override { return positionSeconds; }
    Mode mode() override { return Mode::Stopped; }
    QSize pictureSize() const override { return QSize(64, 48); }
    int play() override { return record(QStringLiteral("play")); }
    int pause() override { return record(QStringLiteral("pause")); }
    int resume() override { return record(QStringLiteral("resume")); }
    int stop() override { return record(QStringLiteral("stop")); }
    int seek(double seconds) override {
        return record(QStringLiteral("seek ") + QString::number(seconds));
    }
    int setMute(bool mute) override {
        return record(mute ? QStringLiteral("mute on") : QStringLiteral("mute off"));
    }
    int setVolume(int volume) override {
        // Kept so that status volume reads back what was set.
        m_volume = volume;
        return record(QStringLiteral("volume %1").arg(volume));
    }
    int volume() const override { return m_volume; }
    int setSource(const QString& source) override {
        return record(QStringLiteral("source ") + source);
    }

    // Returned by load; the fixture's factory sets it from Commands::loadResult when the device is
    // made.
    int loadResult = MciOk;
    double positionSeconds = 0.75;

private:
    int record(const QString& call) {
        m_log << call;
        return MciOk;
    }

    QStringList& m_log;
    int m_volume = 1000;
};

using Reply = MciReply;

class Commands : public ::testing::Test {
protected:
    // Creates the empty clip file so open finds it; the fake device never reads it.
    Commands() {
        QFile file(clip);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    }

    Reply send(const QString& command) { return sendMci(mci, command); }
    // Opens the clip under the alias "clip" and forgets the load.
    void openClip() {
        // The log is cleared after the open, so each case's calls start with the command under
        // test.
        ASSERT_EQ(send(QStringLiteral("open \"%1\" type MPEGVideo Alias clip").arg(clip)).code,
                  MciOk);
        log.clear();
    }

    TempDir dir;
    // dir comes before clip, which is built from it, and log before mci, whose devices refer to
    // it.
    const QString clip = dir.file(QStringLiteral("clip 1.avi"));
    QStringList log;
    int loadResult = MciOk;
    std::vector<FakeDevice*> made;
    // The CD device path does not exist, so cdaudio commands answer MciErrNoCdDrive. The factory
    // runs once per device made and copies loadResult at that moment, so setting loadResult
    // affects the next open only; made keeps plain pointers to the devices handed to the service.
    MciService mci{[] {
                       MciServiceOptions options;
                       options.cdDevice = QStringLiteral("/nonexistent/cdrom");
                       return options;
                   }(),
                   [this] {
                       auto device = std::make_unique<FakeDevice>(log);
                       device->loadResult = loadResult;
                       made.push_back(device.get());
                       return device;
                   }};
};

TEST_F(Commands, BecomeDeviceCallsAndRepliesInTheDevicesTimeFormat) {
    struct Case {
        QStringList commands; // sent in order; the last one's answer is checked
        int code;
        const char* reply;
        QStringList calls;
    };
    // Worked numbers against the fake device of 2 s at 10 frames a second: 1500 ms seeks to 1.5 s,
    // 5 frames to 0.5 s, and 20 frames and end both to 2 s; a position of 0.75 s reads 750 ms or 8
    // frames, 7.5 rounded up; 2001 ms and 21 frames lie past the end. Volume runs to 1000, a
    // negative width is out of range, and an eleven-digit number is a bad parameter.
    const Case cases[] = {
        {{"play clip"}, MciOk, "", {"play"}},
        {{"PLAY Clip wait"}, MciOk, "", {"play"}},
        {{"pause clip notify"}, MciOk, "", {"pause"}},
        {{"Resume clip"}, MciOk, "", {"resume"}},
        {{"stop CLIP"}, MciOk, "", {"stop"}},
        // Milliseconds after open; frames at the file's rate.
        {{"seek clip to 1500"}, MciOk, "", {"seek 1.5"}},
        {{"set clip time format frames", "seek clip to 5"}, MciOk, "", {"seek 0.5"}},
        {{"set clip time format frames", "seek clip to 20"}, MciOk, "", {"seek 2"}},
        {{"seek clip to end"}, MciOk, "", {"seek 2"}},
        {{"seek clip to start"}, MciOk, "", {"seek 0"}},
        {{"play clip from 500"}, MciOk, "", {"seek 0.5", "play"}},
        {{"status clip length"}, MciOk, "2000", {}},
        {{"set clip time format frames", "status clip length"}, MciOk, "20", {}},
        {{"status clip position"}, MciOk, "750", {}},
        {{"set clip time format frames", "status clip position"}, MciOk, "8", {}}, // 7.5 up
        {{"set clip time format frames", "set clip time format ms", "status clip time format"},
         MciOk,
         "milliseconds",
         {}},
        {{"status clip mode"}, MciOk, "stopped", {}},
        {{"status clip ready"}, MciOk, "true", {}},
        {{"setaudio clip Volume to 540", "status clip volume"}, MciOk, "540", {"volume 540"}},
        {{"Setaudio clip source to LEFT"}, MciOk, "", {"source left"}},
        {{"set clip audio all off"}, MciOk, "", {"mute on"}},
        {{"set all audio all on"}, MciOk, "", {"mute off"}},
        {{"where clip destination"}, MciOk, "0 0 64 48", {}},
        {{"where clip window"}, MciOk, "0 0 64 48", {}},
        {{"put clip window at 0 0 299 231", "where clip window"}, MciOk, "0 0 299 231", {}},
        {{"put clip destination at 1 2 3 4", "where clip destination"}, MciOk, "1 2 3 4", {}},
        {{"put clip destination at 1 2 3 4", "where clip source"}, MciOk, "0 0 64 48", {}},
        // Refused before the device is asked anything.
        {{"seek clip to 2001"}, MciErrOutOfRange, "", {}},
        {{"set clip time format frames", "seek clip to 21"}, MciErrOutOfRange, "", {}},
        {{"play clip from soon"}, MciErrBadParameter, "", {}},
        {{"setaudio clip volume to 1001"}, MciErrOutOfRange, "", {}},
        {{"setaudio clip source to middle"}, MciErrBadParameter, "", {}},
        {{"put clip window at 1 2 -3 4"}, MciErrOutOfRange, "", {}},
        {{"put clip window at 1 2 3 99999999999"}, MciErrBadParameter, "", {}},
        {{"status all mode"}, MciErrCannotUseAll, "", {}},
        {{"status other mode"}, MciErrDeviceNotOpen, "", {}},
        {{"jump clip"}, MciErrUnknownCommand, "", {}},
        {{"play \"clip"}, MciErrBadParameter, "", {}},
        {{"close all", "status clip mode"}, MciErrDeviceNotOpen, "", {}},
        {{"close clip", "play clip"}, MciErrDeviceNotOpen, "", {}},
        {{"set cdaudio door open"}, MciErrNoCdDrive, "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.commands.join(QLatin1String(" | ")).toStdString());
        // Each case starts from a fresh open, so a time format set by an earlier case does not
        // carry over.
        send(QStringLiteral("close all"));
        openClip();
        Reply last;
        for (const QString& command : c.commands)
            last = send(command);
        EXPECT_EQ(last.code, c.code);
        EXPECT_EQ(last.text, QString::fromUtf8(c.reply));
        EXPECT_EQ(log, c.calls);
    }
}

TEST_F(Commands, OpenLoadsTheFullPathUnderItsAliasOnce) {
    const QString quoted = QLatin1Char('"') + clip + QLatin1Char('"');
    // Keywords in upper case, an alias in mixed case, and parent, style and shareable are all
    // accepted; the parent number reaches load unchanged.
    EXPECT_EQ(send(QStringLiteral("OPEN %1 TYPE mpegvideo ALIAS Two PARENT 4194311 Style "
                                  "1073741824 SHAREABLE")
                       .arg(quoted))
                  .code,
              MciOk);
    EXPECT_EQ(log, QStringList{QStringLiteral("load %1 parent 4194311").arg(clip)});
    // The alias is found regardless of case: Two answers to two.
    EXPECT_EQ(send(QStringLiteral("status two mode")).text, QStringLiteral("stopped"));

    struct Case {
        QString command;
        int code;
    };
    // Duplicates are found regardless of case, and all counts as taken; a folder is not a file;
    // WaveAudio is not a type the service opens; parent and style need numbers, and unknown
    // keywords are refused.
    const Case refused[] = {
        {"open " + quoted + " type MPEGVideo Alias TWO", MciErrDuplicateAlias},
        {"open " + quoted + " type MPEGVideo Alias all", MciErrDuplicateAlias},
        {"open " + dir.file(QStringLiteral("missing.avi")) + " Alias Three", MciErrFileNotFound},
        {"open " + dir.path() + " Alias Three", MciErrFileNotFound},
        {"open " + quoted + " type WaveAudio Alias Three", MciErrUnknownDeviceType},
        {"open " + quoted + " Alias Three parent", MciErrBadParameter},
        {"open " + quoted + " Alias Three parent x1", MciErrBadParameter},
        {"open " + quoted + " Alias Three style wide", MciErrBadParameter},
        {"open " + quoted + " Alias Three colour red", MciErrBadParameter},
        {"open", MciErrBadParameter},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.command.toStdString());
        log.clear();
        EXPECT_EQ(send(c.command).code, c.code);
        EXPECT_TRUE(log.isEmpty()) << "no device is loaded";
        // The refused alias is not left open.
        EXPECT_EQ(send(QStringLiteral("status three mode")).code, MciErrDeviceNotOpen);
    }

    // A device that cannot load its file is not kept.
    loadResult = MciErrNotPlayable;
    EXPECT_EQ(send("open " + quoted + " Alias Three").code, MciErrNotPlayable);
    EXPECT_EQ(send(QStringLiteral("status three mode")).code, MciErrDeviceNotOpen);
    // Two devices were made: one for Two and the one that failed to load; none of the refused
    // opens made any.
    EXPECT_EQ(made.size(), 2U);

    // Without an alias the file's name as written is the alias.
    loadResult = MciOk;
    const QString plain = dir.file(QStringLiteral("plain.avi"));
    QFile(plain).open(QIODevice::WriteOnly);
    // With no alias, the path as written becomes the alias, and status finds the device by that
    // path.
    EXPECT_EQ(send("open " + plain + " type MPEGVideo").code, MciOk);
    EXPECT_EQ(send("status " + plain + " mode").text, QStringLiteral("stopped"));
}

} // namespace
