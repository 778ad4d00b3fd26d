// The media command layer: the command interpreter of the media service
// and the player's command strings and reply parsing on top of it.
//
// The buffer gives a reply-buffer size, a result code, then lines: a command
// for the service, a reply text, and the names the player passes (alias,
// file, source, which). The service runs the command with a reply buffer of
// exactly that size; the player runs every operation against a device that
// answers with the reply text and the code.
//
// The service's parser is internal to it, so it is reached through
// mciSendStringA. Commands that mention "open" are not sent to it: they
// would load files of the machine into the player (or move a drive's
// tray); with no device open, every other command is parsed and refused or
// carried out without a player.
#include "FuzzInput.h"
#include "platform/media/MciService.h"
#include "player/media.h"

#include <QSize>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// A device that answers every command with the given reply and code.
class ScriptedMci final : public Mci {
public:
    int mciSendStringA(const QString& command, char* reply, int replySize, quintptr) override {
        if (command.isEmpty())
            std::abort();
        ++commands;
        if (m_code == MciOk)
            MciService::copyReply(m_reply, reply, replySize);
        return m_code;
    }
    bool mciGetErrorStringA(int code, char* buffer, int size) override {
        return MciService::copyReply(MciService::errorText(code), buffer, size), code != 0;
    }
    void answer(const QString& reply, int code) {
        m_reply = reply;
        m_code = code;
    }
    int commands = 0;

private:
    QString m_reply;
    int m_code = MciOk;
};

bool isResultCode(int rc) {
    return rc == MciOk || (rc >= MciErrUnknownCommand && rc <= MciErrPlayerFailure);
}

// The reply must be zero-terminated inside the buffer.
void checkTerminated(const std::vector<char>& buffer) {
    if (!buffer.empty() && !std::memchr(buffer.data(), '\0', buffer.size()))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    const int replySize = input.byte();
    const int codeByte = input.byte();
    const QString command = QString::fromUtf8(input.line());
    const QString replyText = QString::fromUtf8(input.line());
    const QString alias = QString::fromUtf8(input.line());
    const QString file = QString::fromUtf8(input.line());
    const QString word = QString::fromUtf8(input.rest());

    // The service, with nothing open and no drive to move.
    static MciService service([] {
        MciServiceOptions options;
        options.videoOutput = "null";
        options.audioOutput = "null";
        options.loadTimeoutMs = 100;
        options.seekTimeoutMs = 100;
        options.cdDevice = QStringLiteral("/nonexistent/kelvor-fuzz-cdrom");
        return options;
    }());
    std::vector<char> buffer(static_cast<size_t>(replySize), 'x');
    if (!command.contains(QLatin1String("open"), Qt::CaseInsensitive)) {
        const int rc =
            service.mciSendStringA(command, buffer.empty() ? nullptr : buffer.data(), replySize, 0);
        if (!isResultCode(rc))
            std::abort();
        checkTerminated(buffer);
        std::vector<char> text(static_cast<size_t>(replySize), 'x');
        service.mciGetErrorStringA(rc, text.empty() ? nullptr : text.data(), replySize);
        checkTerminated(text);
    }
    MciService::copyReply(replyText, buffer.empty() ? nullptr : buffer.data(), replySize);
    checkTerminated(buffer);

    // The player's operations over a device that answers with the reply.
    ScriptedMci device;
    const int code = codeByte < 16 ? MciOk : MciErrUnknownCommand + codeByte % 12;
    device.answer(replyText, code);
    Media media(device, [](quintptr) { return QSize(320, 240); });
    const int number = codeByte - 20;
    const QString type = QStringLiteral("MPEGVideo");
    media.MciOpen(alias, file, type);
    media.MciOpenInWindow(static_cast<quintptr>(codeByte), alias, file, word);
    media.MciPlay(alias);
    media.MciPause(alias);
    media.MciResume(alias);
    media.MciStop(alias);
    media.MciSeek(alias, number * 1000);
    media.MciPutWindow(1, alias, number, -number, number % 3 ? 0 : number, 0);
    media.MciSetVolume(alias, number);
    media.MciSetSource(alias, word);
    media.MciClose(alias);
    for (int (Media::*query)(const QString&) :
         {&Media::MciLengthMs, &Media::MciLengthFrames, &Media::MciPosition}) {
        try {
            const int value = (media.*query)(alias);
            if (code != MciOk && value != -1)
                std::abort();
        } catch (const MciReplyError&) {
            if (code != MciOk)
                std::abort(); // an error answer is never parsed as a number
        }
    }
    try {
        media.MciWhere(alias, word);
    } catch (const MciReplyError&) {
    }
    if (media.reply().toUtf8().size() >= Media::kReplySize)
        std::abort();
    Media::ShortPath(file);
    return 0;
}
