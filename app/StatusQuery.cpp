#include "app/StatusQuery.h"

#include <cstdio>

#include "core/Paths.h"
#include "platform/Instance.h"

namespace zavrik {

int RunStatusQuery(const Options& options) {
    SetHomeFolder(options.home);
    std::array<uint32_t, 6> words{};
    std::string error;
    if (!platform::QueryInstanceStatus(HomeFolder(), words, error)) {
        std::fprintf(stderr, "zavrik: %s\n", error.c_str());
        return 1;
    }
    std::printf("%u %u %u %u %u %u\n", words[0], words[1], words[2], words[3], words[4], words[5]);
    return 0;
}

}  // namespace zavrik
