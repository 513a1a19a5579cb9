/*
 * Joins the four version numbers into one dotted text.
 */
#include "core/Version.h"

#include "core/Format.h"

namespace zavrik {

AString VersionText() {
    return Format("%u.%u.%u.%u", kVersion[0], kVersion[1], kVersion[2], kVersion[3]);
}

}  // namespace zavrik
