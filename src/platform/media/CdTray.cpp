/*
 * Moves a CD drive's tray through the Linux cdrom ioctls. Each move opens the device node
 * non-blocking, sends one request, closes the node again and turns any failure into
 * MciErrNoCdDrive.
 */
#include "platform/media/CdTray.h"

#include "platform/media/Mci.h"

#include <QFile>

#include <fcntl.h>
#include <linux/cdrom.h>
#include <sys/ioctl.h>
#include <unistd.h>

int CdTray::open() const {
    return move(CDROMEJECT);
}

int CdTray::close() const {
    return move(CDROMCLOSETRAY);
}

int CdTray::move(unsigned long request) const {
    const int fd =
        ::open(QFile::encodeName(m_device).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return MciErrNoCdDrive;
    const int rc = ::ioctl(fd, request, 0);
    ::close(fd);
    return rc == 0 ? MciOk : MciErrNoCdDrive;
}
