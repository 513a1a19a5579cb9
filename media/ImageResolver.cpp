/*
 * Turns the src of a picture into an image by its scheme: files go to the image cache, icons are
 * cut from strips of the current skin, and contacts get a status picture. The resolver is
 * registered under a mutex, with the id kept for removing it.
 */
#include "media/ImageResolver.h"

#include <memory>
#include <mutex>

#include "accounts/ContactStore.h"
#include "markup/ImageSources.h"
#include "media/ContactStatusPicture.h"
#include "media/ImageCache.h"
#include "media/SkinManager.h"
#include "media/StripIcon.h"

namespace zavrik {
namespace {

std::mutex gInstallMutex;
// 0 means not installed, so a repeated install or uninstall does nothing.
int gResolverId = 0;  // guarded by gInstallMutex

// True when src starts with scheme; rest is what follows it.
bool Take(WStringView src, WStringView scheme, WStringView& rest) {
    if (!src.starts_with(scheme)) {
        return false;
    }
    rest = src.substr(scheme.size());
    return true;
}

ImageRef IconOf(const SkinPicture& strip, WStringView number) {
    // A negative number names no icon: "xstatus:-1" is no extended status.
    if (!strip.image || number.starts_with(u'-')) {
        return {};
    }
    // Only the low 8 bits count: "300" gives icon 44.
    return MakeRef<StripIcon>(strip.image, static_cast<uint16_t>(ParseDecimal(number) & 0xFFu));
}

ImageRef ContactPicture(WStringView number) {
    // One reference serves the whole call and then moves into the picture, so the strip tested
    // below belongs to the skin the picture gets, even if the current skin changes meanwhile.
    std::shared_ptr<const Skin> skin = CurrentSkin();
    if (!skin->icons.icqStatus.image) {
        return {};
    }
    ContactLookup contact = GetContactStore().FindByHandle(ParseDecimal(number), true);
    if (!contact || contact->IsRemoved()) {
        return {};
    }
    return MakeRef<ContactStatusPicture>(std::move(skin), std::move(contact));
}

}  // namespace

void ResolveProgramImage(WStringView src, ImageRef& out) {
    if (out) {
        return;
    }
    WStringView rest;
    // "fileZoom:" does not match here, because the colon belongs to the scheme.
    if (Take(src, u"file:", rest)) {
        out = LoadFileImage(rest);
    } else if (Take(src, u"fileZoom:", rest)) {
        out = LoadZoomImage(rest, true);
    } else if (Take(src, u"user:", rest)) {
        out = ContactPicture(rest);
    } else if (Take(src, u"icq:", rest)) {
        // The skin returned by CurrentSkin lives to the end of this statement, which covers
        // IconOf's reference into it.
        out = IconOf(CurrentSkin()->icons.icqStatus, rest);
    } else if (Take(src, u"xstatus:", rest)) {
        out = IconOf(CurrentSkin()->icons.xstatus, rest);
    } else if (Take(src, u"icon:", rest)) {
        out = IconOf(CurrentSkin()->icons.traffic, rest);
    } else if (Take(src, u"unread:", rest)) {
        out = CurrentSkin()->icons.unread.image;
    }
}

void InstallImageResolver() {
    std::lock_guard lock(gInstallMutex);
    if (gResolverId == 0) {
        gResolverId = RegisterImageResolver(&ResolveProgramImage);
    }
}

void UninstallImageResolver() {
    std::lock_guard lock(gInstallMutex);
    if (gResolverId != 0) {
        UnregisterImageResolver(gResolverId);
        gResolverId = 0;
    }
}

}  // namespace zavrik
