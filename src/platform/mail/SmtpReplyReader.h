#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// Takes an SMTP server's replies apart as their bytes arrive, in pieces of
// any size. A reply is one or more lines ending in "\n" (a "\r" before it is
// dropped), each starting with a three-digit code; a line whose fourth
// character is '-' says that more lines follow ("250-SIZE", "250 OK"). The
// code of a reply is that of its last line, its text all its lines joined by
// a blank.
//
// Limits: a line longer than kMaxLineBytes (without its line end) or a reply
// of more than kMaxReplyLines lines is an error, found as soon as the bytes
// show it, so that a flooding server cannot grow memory: the bytes held are
// at most one line and the lines of one reply. How the bytes are cut into
// pieces never changes the outcome.
//
// After an error the reader gives nothing more until clear(). Not thread-
// safe; the owner's thread only.
class SmtpReplyReader {
public:
    static constexpr int kMaxLineBytes = 4096;
    static constexpr int kMaxReplyLines = 100;

    enum class Status {
        NeedMore,     // no whole reply in the bytes yet
        Reply,        // one whole reply: code and text
        LineTooLong,  // a line longer than kMaxLineBytes
        TooManyLines, // a reply of more than kMaxReplyLines lines
        NotAReply,    // a line that does not start with three digits: line
    };
    struct Result {
        Status status = Status::NeedMore;
        int code = 0;
        QString text;
        QByteArray line; // NotAReply: the offending line, without its end
    };

    // Adds the bytes that came in.
    void append(const QByteArray& bytes);
    // The next reply of the bytes given so far, or why there is none. Call
    // until it gives NeedMore or an error.
    Result next();
    // Forgets every byte and line held, and an error.
    void clear();

private:
    Result failed(Status status);

    QByteArray m_pending; // bytes not yet a whole line
    QStringList m_lines;  // the lines of the reply being read
    Status m_error = Status::NeedMore;
};
