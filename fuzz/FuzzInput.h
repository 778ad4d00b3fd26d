#pragma once

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>

// Takes the fuzzer's buffer apart: leading bytes as small numbers, the rest
// as texts separated by newlines. Reading past the end gives zeros and empty
// texts, so every buffer is a valid input.
class FuzzInput {
public:
    FuzzInput(const uint8_t* data, size_t size)
        : m_bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)) {}

    const QByteArray& all() const { return m_bytes; }
    int byte() { return m_pos < m_bytes.size() ? static_cast<unsigned char>(m_bytes[m_pos++]) : 0; }
    // The text up to the next newline (or the end), which is consumed.
    QByteArray line() {
        const qsizetype end = m_bytes.indexOf('\n', m_pos);
        const qsizetype stop = end < 0 ? m_bytes.size() : end;
        const QByteArray text = m_bytes.mid(m_pos, stop - m_pos);
        m_pos = end < 0 ? m_bytes.size() : end + 1;
        return text;
    }
    QByteArray rest() {
        const QByteArray text = m_bytes.mid(m_pos);
        m_pos = m_bytes.size();
        return text;
    }

private:
    QByteArray m_bytes;
    qsizetype m_pos = 0;
};

// Whether the bytes are valid UTF-8 (they survive a round trip).
inline bool isValidUtf8(const QByteArray& bytes) {
    return QString::fromUtf8(bytes).toUtf8() == bytes;
}
