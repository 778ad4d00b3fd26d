#pragma once

#include "platform/capture/CaptureDevice.h"

#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

// The video inputs the monitoring page lists: the cameras of the PC, the
// test sources when they are switched on and the user's network cameras, as
// an enumerator gives them. The position in the list is the input's index.
// Each camera that records holds the device it runs (CaptureChannel); the
// list only hands devices out and lists the formats of those that do not
// run. User-interface thread only. Device failures throw CaptureError; an
// index that does not exist gives nothing.
class CaptureSystem final {
public:
    using DeviceList = std::vector<std::unique_ptr<CaptureDevice>>;
    using Enumerator = std::function<DeviceList()>;

    explicit CaptureSystem(Enumerator enumerate);

    // The names of the video inputs, enumerated anew; the position is the
    // input's index.
    QStringList videoInputNames();
    int count();
    // The device of input `index`, as the latest enumeration made it (a
    // fresh object, not opened); null for an index out of range.
    std::shared_ptr<CaptureDevice> device(int index);

    // The formats of input `index`, the device opened on its own for the
    // moment of the listing (a camera can list its formats while another
    // handle streams); a network camera lists what is known of its stream
    // without connecting. Throws CaptureError when that input cannot be
    // opened; empty for an index out of range.
    QList<VideoFormat> formatsOfInput(int index);

private:
    void ensureEnumerated();

    Enumerator m_enumerate;
    std::vector<std::shared_ptr<CaptureDevice>> m_devices;
    bool m_enumerated = false;
};
