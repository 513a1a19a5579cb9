#pragma once
// The date formatter for OLE dates: "%d" day, "%m" month, "%Y" four-digit year, "%H" hour
// (24-hour clock), "%M" minute, "%S" second, all but the year as two digits; "%X" is
// "HH:MM:SS", "%x" is "DD.MM.YY"; "%%" gives one percent sign; everything else is copied.
// Pure and thread-safe.

#include <string_view>

#include "core/Text.h"

namespace zavrik {

WString FormatDate(WStringView format, double ole);
AString FormatDate(std::string_view format, double ole);

}  // namespace zavrik
