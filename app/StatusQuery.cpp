/*
 * Prints the status of the instance that answers for the chosen home folder and turns success or
 * failure into the exit code.
 */
#include "app/StatusQuery.h"

#include <cstdio>

#include "core/Paths.h"
#include "platform/Instance.h"

namespace zavrik {

int RunStatusQuery(const Options& options) {
    // Must come first, since HomeFolder() is read below.
    SetHomeFolder(options.home);
    StatusSnapshot status;
    std::string error;
    if (!platform::QueryInstanceStatus(HomeFolder(), status, error)) {
        std::fprintf(stderr, "zavrik: %s\n", error.c_str());
        return 1;
    }
    std::printf("%u %u %u %u %u %u\n", status.onlineContacts, status.ownStatus, status.ownExtStatus,
                status.unread, status.bytesReceived, status.bytesSent);
    return 0;
}

}  // namespace zavrik
