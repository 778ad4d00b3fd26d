// The network cameras of the settings file ([cameras]). The buffer is the
// file's bytes. The cameras loaded from it are sane (each has a name, no name
// comes twice, the fields the loader trims are trimmed); saving them gives a
// file that loads back the same, leaves every other section's keys as they
// were, and is not changed by saving the same cameras again (but for the
// carriage returns withoutCarriageReturns() explains). The buffer's
// lines are also taken as the fields of cameras a user enters, which are
// saved into the same file and must load back exactly as given.
#include "FuzzInput.h"
#include "ScratchFolder.h"
#include "SettingsFileChecks.h"
#include "platform/profile/ProfileFile.h"
#include "settings/CameraSettings.h"

#include <QStringList>
#include <cstdlib>
#include <vector>

namespace {

bool sameName(const QString& a, const QString& b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

bool isCamerasSection(const QString& name) {
    return sameName(name.trimmed(), QString::fromUtf16(CameraSettings::kSection));
}

void checkLoaded(const std::vector<NetworkCamera>& cameras) {
    for (size_t i = 0; i < cameras.size(); ++i) {
        const NetworkCamera& c = cameras[i];
        if (c.name.isEmpty() || c.name != c.name.trimmed() || c.address != c.address.trimmed() ||
            c.subAddress != c.subAddress.trimmed())
            std::abort();
        if (CameraSettings::decode(CameraSettings::encode(c)) != c)
            std::abort();
        for (size_t j = 0; j < i; ++j)
            if (sameName(cameras[j].name, c.name))
                std::abort();
    }
}

// The keys of every section but [cameras] stay as they were.
void checkOthersKept(const QByteArray& before, const QByteArray& after) {
    for (const QString& section : sectionNames({before, after}))
        if (!isCamerasSection(section) &&
            ProfileFile::entriesIn(before, section) != ProfileFile::entriesIn(after, section))
            std::abort();
}

// Cameras as the dialog makes them: the name, address and second address
// trimmed, the login as typed, names not repeated.
std::vector<NetworkCamera> enteredCameras(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    std::vector<NetworkCamera> cameras;
    for (int n = 0; n < 3; ++n) {
        NetworkCamera c;
        c.name = QString::fromUtf8(input.line()).trimmed();
        c.address = QString::fromUtf8(input.line()).trimmed();
        c.user = QString::fromUtf8(input.line());
        c.password = QString::fromUtf8(input.line());
        const QByteArray choice = input.line();
        const int k = choice.isEmpty() ? 0 : static_cast<unsigned char>(choice[0]);
        c.transport = static_cast<NetworkCamera::Transport>(k % 3);
        c.recording =
            k & 4 ? NetworkCamera::Recording::Passthrough : NetworkCamera::Recording::Recompress;
        c.subAddress = QString::fromUtf8(input.line()).trimmed();
        bool taken = c.name.isEmpty();
        for (const NetworkCamera& other : cameras)
            taken = taken || sameName(other.name, c.name);
        if (!taken)
            cameras.push_back(c);
    }
    return cameras;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    const QByteArray& file = input.all();
    const QString path = scratchFile(QStringLiteral("kelvor.ini"));
    writeBytes(path, file);

    const std::vector<NetworkCamera> loaded = CameraSettings::load(path);
    checkLoaded(loaded);

    CameraSettings::save(path, loaded);
    const QByteArray saved = bytesOf(path);
    if (CameraSettings::load(path) != loaded)
        std::abort();
    checkOthersKept(file, saved);
    CameraSettings::save(path, loaded);
    if (withoutCarriageReturns(bytesOf(path)) != withoutCarriageReturns(saved))
        std::abort();

    const std::vector<NetworkCamera> entered = enteredCameras(data, size);
    CameraSettings::save(path, entered);
    if (CameraSettings::load(path) != entered)
        std::abort();
    checkOthersKept(file, bytesOf(path));
    return 0;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    makeScratchFolder();
    return 0;
}
