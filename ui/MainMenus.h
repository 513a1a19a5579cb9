#pragma once
// The main window's menu resources: the menu bars of every screen, the main menu in its
// three forms (full, simple, extended), the context menus, and the items that are only
// known when a menu opens (groups, chats with news, skins, service presets, one submenu
// per profile). Item texts come from the string table. Building is pure; the dynamic
// filling reads the model through MenuSources. User-interface thread.

#include <cstdint>
#include <functional>
#include <vector>

#include "accounts/ContactListModel.h"
#include "accounts/Profiles.h"
#include "core/Text.h"
#include "media/SkinManager.h"
#include "platform/Window.h"

namespace zavrik::ui {

inline constexpr uint16_t kMenuMain = 102;
inline constexpr uint16_t kMenuSimple = 174;
inline constexpr uint16_t kMenuExtended = 203;
inline constexpr uint16_t kMenuChatExtended = 204;
inline constexpr uint16_t kMenuPage = 130;
inline constexpr uint16_t kMenuForm = 131;
inline constexpr uint16_t kMenuNotification = 140;
inline constexpr uint16_t kMenuInfoBox = 173;
inline constexpr uint16_t kMenuTextField = 156;

// Commands of the main window itself that only its menus name.
inline constexpr uint16_t kCmdExit = 40091;
inline constexpr uint16_t kCmdAbout = 32785;
inline constexpr uint16_t kCmdQuickSwitch = 40140;
inline constexpr uint16_t kCmdProfileList = 40242;

// Fills `menu` with the resource `id`; false for an id that is no menu resource.
bool MainMenuResource(uint16_t id, platform::Menu& menu);

// Where the items known only at opening time come from. An empty function adds nothing.
struct MenuSources {
    // "Все группы" (its text and check mark) followed by the groups.
    std::function<std::vector<ContactListMenuItem>()> groups;
    // The chats to switch to (1824 + n).
    std::function<std::vector<ContactListMenuItem>()> chats;
    // "Стандартный" first, then the skins.
    std::function<std::vector<SkinMenuItem>()> skins;
    // The labels of the service presets, in row order (2724 + row).
    std::function<std::vector<WString>()> presets;
    std::function<std::vector<ProfileSubmenu>()> profiles;
};

// The process-wide model: the contact list model, the skins, the profiles of the Settings
// and AccountList, and the presets given to SetServicePresetLabels.
MenuSources ModelMenuSources();
// The presets come from the XMPP engine, which this layer does not see: the application
// hands their labels over at start-up.
void SetServicePresetLabels(std::vector<WString> labels);

// Completes a menu about to open, at every depth: the groups after "Все группы", the skins
// after "Стандартный", the presets after "ICQ", one submenu per profile in place of "---",
// and the quick switch item "Контакты" turned into a submenu of the chats when there are
// any. Items left from an earlier filling are replaced, not repeated.
void FillDynamicItems(std::vector<platform::MenuItem>& items, const MenuSources& sources);

// The accelerators: Ctrl with a letter (upper case) → command; 0 for none.
uint16_t AcceleratorCommand(char16_t letter);

}  // namespace zavrik::ui
