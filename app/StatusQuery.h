#pragma once
// `zavrik --query-status`: asks the running instance for its six status words and prints
// them on one line, separated by blanks.

#include "app/Options.h"

namespace zavrik {

// 0 when an instance answered, 1 otherwise (the reason goes to standard error).
int RunStatusQuery(const Options& options);

}  // namespace zavrik
