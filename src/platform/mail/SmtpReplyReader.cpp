/*
 * Cuts the bytes an SMTP server sends into whole replies. append() adds bytes to m_pending, and
 * next() takes whole lines off its front and gathers them in m_lines until a line without '-'
 * after its code ends the reply. m_error is the reader's state: while it is NeedMore, bytes are
 * taken and lines are read. Once failed() stores an error, the held bytes and lines are dropped,
 * append() ignores input and next() repeats that error until clear().
 */
#include "platform/mail/SmtpReplyReader.h"

void SmtpReplyReader::append(const QByteArray& bytes) {
    // Bytes that arrive after an error are dropped, so the buffer cannot grow while the reader is
    // stopped.
    if (m_error == Status::NeedMore)
        m_pending += bytes;
}

SmtpReplyReader::Result SmtpReplyReader::failed(Status status) {
    m_error = status;
    m_pending.clear();
    m_lines.clear();
    return Result{status, 0, {}, {}};
}

SmtpReplyReader::Result SmtpReplyReader::next() {
    if (m_error != Status::NeedMore)
        return Result{m_error, 0, {}, {}};
    for (;;) {
        const qsizetype nl = m_pending.indexOf('\n');
        if (nl < 0) {
            // A "\r" at the end may be the first half of the line end.
            const qsizetype held = m_pending.size() - (m_pending.endsWith('\r') ? 1 : 0);
            if (held > kMaxLineBytes)
                return failed(Status::LineTooLong);
            return {};
        }
        QByteArray line = m_pending.left(nl);
        m_pending.remove(0, nl + 1);
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.size() > kMaxLineBytes)
            return failed(Status::LineTooLong);
        m_lines.append(QString::fromUtf8(line));
        if (m_lines.size() > kMaxReplyLines)
            return failed(Status::TooManyLines);
        bool digits = line.size() >= 3;
        for (int i = 0; digits && i < 3; ++i)
            digits = line.at(i) >= '0' && line.at(i) <= '9';
        if (!digits) {
            Result bad = failed(Status::NotAReply);
            bad.line = line;
            return bad;
        }
        if (line.size() > 3 && line.at(3) == '-')
            continue; // more lines follow
        // For "250-SIZE 10" followed by "250 OK", this gives code 250 and the text "250-SIZE 10
        // 250 OK": the joined lines keep their codes.
        Result reply{Status::Reply, line.left(3).toInt(), m_lines.join(QLatin1Char(' ')), {}};
        m_lines.clear();
        return reply;
    }
}

void SmtpReplyReader::clear() {
    m_pending.clear();
    m_lines.clear();
    m_error = Status::NeedMore;
}
