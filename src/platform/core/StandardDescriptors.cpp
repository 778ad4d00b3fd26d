#include "platform/core/StandardDescriptors.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

void keepStandardDescriptorsOpen() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        const int null = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (null < 0)
            return;
        // open() gives the lowest free number, which is `fd` unless a lower
        // one was free too and has been taken meanwhile.
        if (null != fd) {
            ::dup2(null, fd);
            ::close(null);
        }
    }
}
