#pragma once
// One skin: the colours, fills, fonts, row heights, pictures and sound paths the views draw
// with, one field per entry of a skin file. A Skin is a plain value; once the skin manager
// publishes it, it is never changed again, so any thread may read a published Skin.

#include <array>
#include <cstddef>
#include <cstdint>

#include "core/Settings.h"
#include "core/Text.h"
#include "markup/Image.h"
#include "markup/MarkupDocument.h"
#include "markup/MarkupFont.h"
#include "markup/SkinFill.h"
#include "platform/Font.h"
#include "platform/Geometry.h"

namespace zavrik {

// A font a skin names, or none (the view keeps its own). The handle comes from the screen's
// font cache when the skin is read; Resolve asks the cache again when there was none then.
struct SkinFont {
    bool present = false;
    uint8_t size = 0;                   // in `unit`s; 0 stands for 100
    uint8_t unit = kSizeTenthsOfPoint;  // or kSizePixels
    uint8_t flags = 0;                  // MarkupFontFlags
    const platform::Font* handle = nullptr;

    // The font to select, or null for none (or while there is no screen font cache).
    const platform::Font* Resolve() const;
    bool operator==(const SkinFont&) const = default;
};

// A document's default style takes the skin font's size and style, when the skin names one.
void ApplySkinFont(MarkupStyle& style, const SkinFont& font);

// A mark drawn on a contact's status picture (unread messages, a pending authorization
// request, typing): its letters' colour and font, its one-word title and its fill.
struct SkinMark {
    platform::Color color = 0;
    SkinFont font;
    WString title;
    SkinFill background;
    bool operator==(const SkinMark&) const = default;
};

// A picture: the skin's own file, or the program's built-in picture when the skin names
// none (or its file does not load). `image` is filled when the skin is applied.
struct SkinPicture {
    uint32_t resource = 0;  // the built-in GIF resource for the current resolution
    WString path;           // a file inside the skin's folder, or empty
    ImageRef image;

    bool operator==(const SkinPicture& other) const {
        return resource == other.resource && path == other.path;
    }
};

struct Skin {
    WString name;

    SkinFill background;  // the window
    platform::Color text = 0;
    SkinFont font;

    struct Contacts {
        SkinFont font;
        uint8_t height = 100;  // row height, per cent
        platform::Color text = 0;
        platform::Color chat = 0;  // a contact with an open chat
        platform::Color offline = 0;
        platform::Color selected = 0;
        SkinFill selectedBackground;
        SkinMark unread;
        SkinMark authorize;
        SkinMark typing;
        bool operator==(const Contacts&) const = default;
    } contacts;

    struct Button {
        SkinFont font;
        platform::Color text = 0;
        SkinFill background;
        platform::Color selected = 0;  // pressed or selected
        SkinFill selectedBackground;
        bool operator==(const Button&) const = default;
    } button;

    struct History {
        SkinFont font;
        platform::Color text = 0;  // records other than outgoing messages
        platform::Color chat = 0;  // outgoing messages
        platform::Color selected = 0;
        SkinFill selectedBackground;
        platform::Color line = 0;  // the separator
        bool operator==(const History&) const = default;
    } history;

    // The compact chat history of the main screen.
    struct MiniHistory : History {
        platform::Color stat = 0;  // the status line's text
        SkinFill background;
        // 0 opaque, else the weight (out of 256) of what is already on the screen behind
        // the compact view's and the status line's off-screen buffers.
        uint8_t transparency = 0;
        bool operator==(const MiniHistory&) const = default;
    } historyMini;

    // Full-screen pages.
    struct Screen {
        SkinFont font;
        platform::Color text = 0;
        platform::Color background = 0;  // solid
        bool operator==(const Screen&) const = default;
    } screen;

    struct Status {
        SkinFont font;
        platform::Color text = 0;
        SkinFill background;
        bool operator==(const Status&) const = default;
    } status;

    // The skinned popup menu; the defaults follow the platform's menu colours.
    struct Menu {
        SkinFont font;
        uint8_t height = 140;  // item height, per cent
        platform::Color text = 0;
        platform::Color disabled = 0;
        platform::Color selected = 0;
        SkinFill selectedBackground;
        platform::Color line = 0;
        SkinFill background;
        bool operator==(const Menu&) const = default;
    } menu;

    struct Icons {
        SkinPicture xstatus;  // extended-status strip
        SkinPicture unread;
        SkinPicture traffic;  // strip
        SkinPicture buttonLeft;
        SkinPicture buttonRight;
        SkinPicture buttonSend;
        SkinPicture buttonEnter;
        SkinPicture buttonCheck;
        SkinPicture buttonDelete;
        SkinPicture icqStatus;  // the status strip
        bool operator==(const Icons&) const = default;
    } icons;

    // Sound files by event, indexed by SoundFile; empty: the built-in sound.
    std::array<WString, static_cast<size_t>(SoundFile::kCount)> sounds;

    const WString& Sound(SoundFile sound) const { return sounds[static_cast<size_t>(sound)]; }
    bool operator==(const Skin&) const = default;
};

// The platform's colours that the menu entries fall back to.
struct SkinSystemColors {
    platform::Color menuText = 0x000000;
    platform::Color grayText = 0x808080;
    platform::Color highlightText = 0xFFFFFF;
    platform::Color highlight = 0xD77800;
    platform::Color menu = 0xF0F0F0;
    bool operator==(const SkinSystemColors&) const = default;
};

// Set by the window backend from the desktop's palette; read whenever a skin is read.
void SetSkinSystemColors(const SkinSystemColors& colors);
SkinSystemColors GetSkinSystemColors();

// The record a new skin starts from: every field at its default, the menu in the platform's
// colours, the built-in pictures of that resolution.
Skin DefaultSkin(bool highResolution);

}  // namespace zavrik
