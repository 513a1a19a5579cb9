#pragma once
// The program's image resolver: what the `src` of a Markup picture names.
//
//   "user:N"      the status picture of the Contact with handle N, while it is in the store
//   "icq:N"       icon N of the skin's status strip
//   "xstatus:N"   icon N of the skin's extended-status strip
//   "icon:N"      icon N of the skin's traffic strip
//   "unread:"     the skin's whole unread picture
//   "file:PATH"   the picture file (through the file cache; "smile:N" is a built-in smiley)
//   "fileZoom:PATH" the same, doubling while "zoomsmiles" is on
//
// Schemes are matched case-sensitively at the start; N is the leading decimal digits (none
// gives 0), and icon numbers keep their low 8 bits. A missing skin picture, a file that is
// no picture and an unknown scheme leave the reference empty, so the document drops the
// picture. Skin pictures come from the current skin at the moment of resolving.
//
// Threads: any (normally the thread that parses the document); "user:" takes the contact
// store's read lock.

#include "core/Text.h"
#include "markup/Image.h"

namespace zavrik {

// Sets `out` when it is empty and `src` names a picture.
void ResolveProgramImage(WStringView src, ImageRef& out);

// Registers ResolveProgramImage with the Markup image resolvers once (again after an
// uninstall); the application does it at start-up.
void InstallImageResolver();
void UninstallImageResolver();

}  // namespace zavrik
