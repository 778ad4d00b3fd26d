#pragma once

#include "platform/avi/AviWriter.h"
#include "platform/capture/CaptureDevice.h"

#include <QFile>
#include <QStringList>

// Records what the program asks of the AVI writer. Like the real one, it
// leaves a file only once a frame reached it (an empty file, made where the
// folder exists); failAppends makes every append fail as on a full disk.
class FakeAviWriter final : public AviWriter {
public:
    void create(const QString& path, const QString& codec) override {
        if (failCreate)
            throw AviError(QStringLiteral("cannot create ") + path);
        if (m_open)
            close();
        created << path + QLatin1Char('|') + codec;
        m_path = path;
        m_open = true;
    }
    void append(const CapturedFrame& frame) override {
        if (!m_open)
            throw AviError(QStringLiteral("no file"));
        if (failAppends)
            throw AviError(QStringLiteral("No space left on device"));
        if (!QFile::exists(m_path)) {
            QFile file(m_path);
            (void)file.open(QIODevice::WriteOnly);
        }
        frames.push_back(frame);
    }
    void appendPacket(const StreamPacket& packet) override {
        if (failAppends && m_open)
            throw AviError(QStringLiteral("No space left on device"));
        packets.push_back(packet);
        packetsInFiles.push_back(m_open ? m_path : QString());
        if (m_open && !QFile::exists(m_path)) {
            QFile file(m_path);
            (void)file.open(QIODevice::WriteOnly);
        }
    }
    void close() override {
        if (m_open)
            ++closes;
        m_open = false;
    }
    bool isOpen() const override { return m_open; }

    QStringList created;
    std::vector<CapturedFrame> frames;
    std::vector<StreamPacket> packets;
    QStringList packetsInFiles; // the file open when each packet came ("" for none)
    int closes = 0;
    bool failCreate = false;
    bool failAppends = false;

private:
    QString m_path;
    bool m_open = false;
};
