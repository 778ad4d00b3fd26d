// The reader of an SMTP server's replies. The buffer is what the server
// sends. It is read as it would come in one piece, one byte at a time and in
// pieces of changing sizes: the replies and the error must be the same
// whatever the pieces. Each reply has a three-digit code; a reader waiting
// for more never holds a line over the limit (a line end added then gives no
// "line too long"); after clear() the reader reads a fresh reply.
#include "FuzzInput.h"
#include "platform/mail/SmtpReplyReader.h"

#include <cstdlib>
#include <vector>

namespace {

using Status = SmtpReplyReader::Status;

struct Outcome {
    std::vector<SmtpReplyReader::Result> replies;
    Status end = Status::NeedMore; // NeedMore or the error
    QByteArray badLine;
};

// Feeds `bytes` in pieces of the sizes `piece` gives, reading after each.
template <typename Piece>
Outcome readInPieces(SmtpReplyReader& reader, const QByteArray& bytes, Piece piece) {
    Outcome out;
    qsizetype at = 0;
    for (int n = 0; at < bytes.size(); ++n) {
        const qsizetype take = std::min<qsizetype>(piece(n), bytes.size() - at);
        reader.append(bytes.mid(at, take));
        at += take;
        for (;;) {
            SmtpReplyReader::Result r = reader.next();
            if (r.status == Status::Reply) {
                out.replies.push_back(std::move(r));
                continue;
            }
            if (r.status != Status::NeedMore) {
                out.end = r.status;
                out.badLine = r.line;
                return out;
            }
            break;
        }
    }
    return out;
}

bool same(const Outcome& a, const Outcome& b) {
    if (a.end != b.end || a.badLine != b.badLine || a.replies.size() != b.replies.size())
        return false;
    for (size_t i = 0; i < a.replies.size(); ++i)
        if (a.replies[i].code != b.replies[i].code || a.replies[i].text != b.replies[i].text)
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    const QByteArray& bytes = input.all();

    SmtpReplyReader whole;
    const Outcome once = readInPieces(whole, bytes, [&](int) { return bytes.size(); });
    for (const SmtpReplyReader::Result& r : once.replies) {
        if (r.code < 0 || r.code > 999 || r.text.isEmpty())
            std::abort();
    }

    SmtpReplyReader byByte;
    if (!same(readInPieces(byByte, bytes, [](int) { return qsizetype{1}; }), once))
        std::abort();
    SmtpReplyReader varied;
    const auto piece = [&](int n) {
        return qsizetype{1} + (n * 131 + qsizetype(size) * 7) % 97;
    };
    if (!same(readInPieces(varied, bytes, piece), once))
        std::abort();

    // Waiting for more: what is held fits in one line.
    if (once.end == Status::NeedMore) {
        whole.append("\n");
        if (whole.next().status == Status::LineTooLong)
            std::abort();
    }
    whole.clear();
    whole.append("250 OK\r\n");
    const SmtpReplyReader::Result fresh = whole.next();
    if (fresh.status != Status::Reply || fresh.code != 250 || fresh.text != QLatin1String("250 OK"))
        std::abort();
    return 0;
}
