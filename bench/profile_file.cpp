// Settings file: the program reads its 20 settings one key at a time and
// writes them back the same way. This measures both on settings files of
// about 10 MB (the settings among a long comment, behind a big foreign
// section, and around one huge value) and on an ordinary small file, side by
// side with one plain read of the file, and with the plain implementation
// that decodes and splits the whole file on every call; "put all" writes the
// 20 keys in one rewrite (writeStrings). Target: the 20 reads
// of a 10 MB file well under a second, a small multiple of one plain read.
//
// Run: build/bench/profile_file
#include "ProfileFileReference.h"
#include "platform/profile/ProfileFile.h"

#include <QByteArray>
#include <QFile>
#include <QSaveFile>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

const char* const kKeys[] = {"server_name", "strdrive",   "strw1",     "strh1",    "strkjqy",
                             "strjrjk",     "strzxh",     "strqpxs",   "stremail", "strtell",
                             "strzxylj",    "strqyemail", "strgs",     "strfbl",   "strysbl",
                             "strjrmm",     "strsfbj",    "strsfbcsp", "strbd",    "strjp"};

double medianMs(int runs, const std::function<void()>& work) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        work();
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

QByteArray judgeSection() {
    QByteArray s = "[Judge]\n";
    for (const char* key : kKeys)
        s += QByteArray(key) + "=1\n";
    return s;
}

QByteArray repeatedTo(const QByteArray& line, qsizetype size) {
    QByteArray out;
    out.reserve(size + line.size());
    while (out.size() < size)
        out += line;
    return out;
}

struct Layout {
    const char* name;
    QByteArray bytes;
};

QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

int main() {
    constexpr qsizetype kBig = 10 * 1024 * 1024;
    const std::vector<Layout> layouts = {
        {"small file", judgeSection()},
        {"10 MB of comments first",
         repeatedTo("; a comment line of the settings file, \xE8\xAE\xBE\xE7\xBD\xAE\n", kBig) +
             judgeSection()},
        {"10 MB foreign section first",
         "[other]\n" + repeatedTo("someKey=some value of another program\n", kBig) +
             judgeSection()},
        {"10 MB value in the section",
         judgeSection() + "huge=" + QByteArray(kBig, 'x') + "\nlast=1\n"},
    };

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("kelvor.ini"));
    const QString section = QStringLiteral("judge");

    std::printf("%-30s %8s %8s %8s %8s %8s %8s %8s %8s\n", "settings file", "1 read", "20 get",
                "20 put", "put all", "old get", "old put", "get/read", "old/new");
    for (const Layout& layout : layouts) {
        auto reset = [&] {
            QFile file(path);
            if (!file.open(QIODevice::WriteOnly) || file.write(layout.bytes) != layout.bytes.size())
                std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        };
        reset();
        const ProfileFile profile(path);
        const bool big = layout.bytes.size() > 1024 * 1024;
        const int runs = big ? 3 : 50;

        const double plainMs = medianMs(runs, [&] { readFile(path); });
        const double getMs = medianMs(runs, [&] {
            for (const char* key : kKeys)
                profile.readString(section, QString::fromLatin1(key), QStringLiteral("d"));
        });
        const double putMs = medianMs(runs, [&] {
            ProfileFile writer(path);
            for (const char* key : kKeys)
                writer.writeString(QStringLiteral("Judge"), QString::fromLatin1(key),
                                   QStringLiteral("2"));
        });
        const double putAllMs = medianMs(runs, [&] {
            QList<std::pair<QString, QString>> values;
            for (const char* key : kKeys)
                values.append({QString::fromLatin1(key), QStringLiteral("3")});
            ProfileFile(path).writeStrings(QStringLiteral("Judge"), values);
        });
        reset();
        // The plain implementation, reading the file on every call as the
        // program used to.
        const double oldGetMs = medianMs(1, [&] {
            for (const char* key : kKeys)
                referenceValueIn(readFile(path), section, QString::fromLatin1(key),
                                 QStringLiteral("d"));
        });
        const double oldPutMs = medianMs(1, [&] {
            for (const char* key : kKeys) {
                const QByteArray text =
                    referenceWithValue(readFile(path), QStringLiteral("Judge"),
                                       QString::fromLatin1(key), QStringLiteral("2"));
                QSaveFile out(path);
                if (!out.open(QIODevice::WriteOnly) || out.write(text) != text.size() ||
                    !out.commit())
                    std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            }
        });
        std::printf("%-30s %8.2f %8.2f %8.2f %8.2f %8.1f %8.1f %8.1f %8.1f\n", layout.name, plainMs,
                    getMs, putMs, putAllMs, oldGetMs, oldPutMs, getMs / plainMs,
                    (oldGetMs + oldPutMs) / (getMs + putMs));
    }
    std::printf("times in ms; target: 20 get of a 10 MB file well under 1000 ms\n");
    return 0;
}
