// The reader of an SMTP server's replies: replies of several lines, the
// limits of a line and of a reply, and the same outcome wherever the pieces
// the bytes arrive in end.
#include "platform/mail/SmtpReplyReader.h"

#include <gtest/gtest.h>
#include <ostream>
#include <utility>
#include <vector>

// Named in the failures gtest shows.
void PrintTo(SmtpReplyReader::Status status, std::ostream* os) {
    const char* const names[] = {"NeedMore", "Reply", "LineTooLong", "TooManyLines", "NotAReply"};
    *os << names[static_cast<int>(status)];
}

namespace {

using Status = SmtpReplyReader::Status;

struct Read {
    std::vector<std::pair<int, QString>> replies;
    Status end = Status::NeedMore; // NeedMore or the error
};

// What the reader makes of `bytes` given in pieces of `piece` bytes.
Read readInPieces(const QByteArray& bytes, qsizetype piece) {
    SmtpReplyReader reader;
    Read out;
    for (qsizetype at = 0; at < bytes.size(); at += piece) {
        reader.append(bytes.mid(at, piece));
        for (SmtpReplyReader::Result r = reader.next(); r.status != Status::NeedMore;
             r = reader.next()) {
            if (r.status != Status::Reply) {
                out.end = r.status;
                return out;
            }
            out.replies.emplace_back(r.code, r.text);
        }
    }
    return out;
}

QByteArray lineOf(qsizetype bytes) {
    return "250 " + QByteArray(bytes - 4, 'x');
}

QByteArray repliesOfLines(int lines) {
    QByteArray text;
    for (int i = 1; i < lines; ++i)
        text += "250-line\r\n";
    return text + "250 end\r\n";
}

TEST(SmtpReplyReader, AReplyOfSeveralLinesHasTheCodeOfItsLastAndAllItsLines) {
    const QByteArray bytes = "220 ready\r\n250-mail.example.com\r\n250-SIZE 100\r\n"
                             "250 AUTH LOGIN\r\n354 go on\n"
                             "221 bye";
    const Read read = readInPieces(bytes, bytes.size());
    const std::vector<std::pair<int, QString>> expected{
        {220, QStringLiteral("220 ready")},
        {250, QStringLiteral("250-mail.example.com 250-SIZE 100 250 AUTH LOGIN")},
        {354, QStringLiteral("354 go on")}};
    EXPECT_EQ(read.replies, expected);
    EXPECT_EQ(read.end, Status::NeedMore) << "the last line has no end yet";
}

TEST(SmtpReplyReader, TheLimitsHoldWhereverThePiecesEnd) {
    struct Case {
        const char* name;
        QByteArray bytes;
        size_t replies;
        Status end;
    };
    const Case cases[] = {
        {"a line of 4096 bytes", lineOf(4096) + "\r\n", 1, Status::NeedMore},
        {"a line of 4097 bytes", lineOf(4097) + "\r\n", 0, Status::LineTooLong},
        {"4097 bytes without a line end yet", lineOf(4097), 0, Status::LineTooLong},
        {"4096 bytes and the first half of the line end", lineOf(4096) + "\r", 0, Status::NeedMore},
        {"a reply of 100 lines", repliesOfLines(100), 1, Status::NeedMore},
        {"a reply of 101 lines", repliesOfLines(101), 0, Status::TooManyLines},
        {"a line without a code", "220 ok\r\n2x0 no\r\n", 1, Status::NotAReply},
    };
    for (const Case& c : cases) {
        // One piece; a byte at a time; a piece that ends between "\r" and
        // "\n" of a line of 4096 bytes.
        for (const qsizetype piece : {c.bytes.size(), qsizetype{1}, qsizetype{4097}}) {
            SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(piece));
            const Read read = readInPieces(c.bytes, piece);
            EXPECT_EQ(read.replies.size(), c.replies);
            EXPECT_EQ(read.end, c.end);
        }
    }
}

TEST(SmtpReplyReader, ClearForgetsAnErrorAndTheBytesHeld) {
    SmtpReplyReader reader;
    reader.append("abc\r\n");
    EXPECT_EQ(reader.next().status, Status::NotAReply);
    reader.append("250 ignored\r\n");
    EXPECT_EQ(reader.next().status, Status::NotAReply) << "nothing more after an error";
    reader.clear();
    reader.append("250-half a reply\r\n");
    EXPECT_EQ(reader.next().status, Status::NeedMore);
    reader.clear();
    reader.append("221 bye\r\n");
    const SmtpReplyReader::Result r = reader.next();
    EXPECT_EQ(r.status, Status::Reply);
    EXPECT_EQ(r.code, 221);
    EXPECT_EQ(r.text, QStringLiteral("221 bye"));
}

} // namespace
