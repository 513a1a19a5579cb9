#pragma once
// Command ids of menu items and soft keys, by name. Constants only; usable from any thread.

#include <cstdint>

namespace zavrik {

// Connect / disconnect the accounts (the main menu's first item).
inline constexpr uint16_t kCmdConnect = 40088;

// The left soft key "Закрыть" (or "Отмена") of the information pages, the forms and the
// about box: back to the main screen.
inline constexpr uint16_t kCmdPageClose = 32781;

// The buttons of the message pop-up (its menu 140): open the last correspondent's chat, or
// mark its messages read.
inline constexpr uint16_t kCmdPopupOpen = 32826;
inline constexpr uint16_t kCmdPopupClose = 32827;

// Menu commands that toggle one setting each (see the settings table).
inline constexpr uint16_t kCmdAutoconnect = 32842;
inline constexpr uint16_t kCmdSendclose = 32806;
inline constexpr uint16_t kCmdShowhistory = 32814;
inline constexpr uint16_t kCmdNotify = 32804;
inline constexpr uint16_t kCmdAnimation = 32816;
inline constexpr uint16_t kCmdSavehistory = 32844;
inline constexpr uint16_t kCmdAutokey = 32850;
inline constexpr uint16_t kCmdSendbyenter = 32853;
inline constexpr uint16_t kCmdSendbydbl = 40137;
inline constexpr uint16_t kCmdSound = 32855;
inline constexpr uint16_t kCmdShowx = 40024;
inline constexpr uint16_t kCmdGradient = 40041;
inline constexpr uint16_t kCmdCheckinternet = 40055;
inline constexpr uint16_t kCmdShowkeys = 40060;
inline constexpr uint16_t kCmdSmiles = 40072;
inline constexpr uint16_t kCmdNotifyMsg = 40090;
inline constexpr uint16_t kCmdTryunlimited = 40111;
inline constexpr uint16_t kCmdMd5login = 40115;
inline constexpr uint16_t kCmdShowenter = 40135;
inline constexpr uint16_t kCmdShowinfo = 40144;
inline constexpr uint16_t kCmdStartminimize = 40146;
inline constexpr uint16_t kCmdUnsleep = 40150;
inline constexpr uint16_t kCmdOnlylist = 40151;
inline constexpr uint16_t kCmdLimitsound = 40153;
inline constexpr uint16_t kCmdHistoryinv = 40155;
inline constexpr uint16_t kCmdAutomessage = 40166;
inline constexpr uint16_t kCmdAnimatesmiles = 40168;
inline constexpr uint16_t kCmdHwkeyoff = 40170;
inline constexpr uint16_t kCmdZoomsmiles = 40174;
inline constexpr uint16_t kCmdMenusimple = 40182;
inline constexpr uint16_t kCmdAutoclose = 40195;
inline constexpr uint16_t kCmdShowtray = 40203;
inline constexpr uint16_t kCmdUnicode = 40199;
inline constexpr uint16_t kCmdDisplayon = 40201;
inline constexpr uint16_t kCmdScroll2x = 40213;
inline constexpr uint16_t kCmdTypenotify = 40215;
inline constexpr uint16_t kCmdIphide = 40220;
inline constexpr uint16_t kCmdLightOff = 40228;
inline constexpr uint16_t kCmdMinimize = 40233;
inline constexpr uint16_t kCmdNewMenu = 40238;
inline constexpr uint16_t kCmdLightAlt = 40251;
inline constexpr uint16_t kCmdMenuex = 40266;
inline constexpr uint16_t kCmdHistoryLoad = 40255;
inline constexpr uint16_t kCmdEconomy = 40264;

// The smiley picker's choice: the owner inserts the selected smiley's code.
inline constexpr uint16_t kCmdSmileyChosen = 40029;

// The skin menu ("Цвет"): the unnamed skin, then one item per listed skin name.
inline constexpr uint16_t kCmdSkinStandard = 40193;
inline constexpr uint16_t kCmdSkinFirst = 2024;
inline constexpr uint16_t kSkinMenuLimit = 100;  // ids from kCmdSkinFirst up to 2123

// The contact list: "Все группы" with one item per group under it (1124 + the group's
// index in the store), the only-online switch, and the quick-switch items of the chats.
inline constexpr uint16_t kCmdAllGroups = 32811;
inline constexpr uint16_t kCmdOnlyOnline = 32817;
inline constexpr uint16_t kCmdGroupFirst = 1124;
inline constexpr uint16_t kGroupMenuLimit = 100;  // ids from kCmdGroupFirst up to 1223
inline constexpr uint16_t kCmdQuickChatFirst = 1824;
inline constexpr uint16_t kQuickChatLimit = 5;  // ids from kCmdQuickChatFirst up to 1828

// The contact list view: open the selected contact's chat, and move the selection one
// column back or on.
inline constexpr uint16_t kCmdOpenChat = 32782;
inline constexpr uint16_t kCmdColumnBack = 110;
inline constexpr uint16_t kCmdColumnNext = 111;

// The contact menu (a contact held in the list), carried out by the main window.
inline constexpr uint16_t kCmdContactInfo = 32858;
inline constexpr uint16_t kCmdRequestAuthorization = 40102;
inline constexpr uint16_t kCmdGrantAuthorization = 40098;
inline constexpr uint16_t kCmdCloseChat = 2;
inline constexpr uint16_t kCmdContactOnlineSound = 40205;
inline constexpr uint16_t kCmdContactUnicode = 40178;
inline constexpr uint16_t kCmdDeleteContact = 32801;

}  // namespace zavrik
