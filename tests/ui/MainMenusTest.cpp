/*
 * Compares the main window's menu resources, and what filling them with model items makes of them,
 * with menus written out as text. A menu tree is flattened to one string, so a single comparison
 * covers ids, texts, order, nesting, separators and marks. The first tests read the resources as
 * they are; the later ones pass them through FillDynamicItems with fixed lists in place of the
 * models, once with items and once with several lists empty. The last test ties the accelerator
 * letters to the text field's command ids.
 */
#include "ui/MainMenus.h"

#include <gtest/gtest.h>

#include <string>

#include "core/Text.h"

namespace zavrik::ui {
namespace {

// A menu as one line: "ID TEXT" for a command, "-" for a separator, "[TEXT: ...]" for a
// submenu, items separated by "; "; a check mark or a disabled item is flagged.
std::string Line(const std::vector<platform::MenuItem>& items) {
    std::string line;
    for (const platform::MenuItem& item : items) {
        if (!line.empty()) {
            line += "; ";
        }
        if (item.separator) {
            line += "-";
        } else if (item.popup) {
            line += "[" + WideToUtf8(item.text) + (item.checked ? "*" : "") + ": " +
                    Line(item.submenu) + "]";
        } else {
            line += std::to_string(item.id) + " " + WideToUtf8(item.text);
            line += item.checked ? "*" : "";
            line += item.enabled ? "" : "(off)";
        }
    }
    return line;
}

// A missing resource is reported here, and the test goes on with an empty menu, whose line is the
// empty string; the comparison then fails as well and names the menu.
std::string Resource(uint16_t id) {
    platform::Menu menu;
    EXPECT_TRUE(MainMenuResource(id, menu)) << id;
    return Line(menu.items);
}

// The main menu's parts, as they are listed for menu 102.
const std::string kStatus =
    "[Статус: 40222 Изменить описание; -; 32825 В сети; 32818 Готов болтать; 32820 Отсутствую; "
    "32819 Нет на месте; 32821 Занят; 32823 Не беспокоить; 32824 Невидим; -; 40190 Дома; "
    "40191 На работе; 40188 Депрессия; 40189 Злой; 40192 Кушаю]";
const std::string kXStatus = "[Х-Статус: 40223 Изменить описание; -; 40009 Нет статуса]";
const std::string kContacts =
    "[Контакты: 40236 Антиспам; 40151 Сообщения от контактов; -; 32858 Информация о контакте; "
    "40205 Звук контакт в онлайне; 40254 Загрузить переписку; [Настройки: 40102 Запросить "
    "авторизацию; 40098 Авторизовать контакт; -; 40178 Сообщения в UNICODE; 40199 Все сообщения "
    "в UNICODE; 32817 Показывать только онлайн; 40005 Полностью обновить; 32828 Обновить с "
    "сервера]; -; 32800 Удалить переписку; -; 32801 Удалить контакт]";
// The resource holds just the fixed entry. The groups themselves come from the model when the menu
// is filled.
const std::string kGroups = "[Фильтр группы: 32811 Все группы]";
const std::string kNotification =
    "[Настройки уведомления: 32804 Окно уведомления; 32855 Звуки уведомления; 40090 Звуковое "
    "напоминание; -; 40153 Ограничить звук сообщений; 40215 Уведомление печати; 40201 Включать "
    "экран для звука; -; [Вибрация: 32805 Вибрировать при сообщении; 40180 Вибрировать только "
    "при засыпании; 32857 Короткий вибросигнал; 32847 Автоматическое определение]; [Индикация: "
    "40251 Альтернативный метод; 40113 Мигать при непрочитанных]]";
// Defined before the display part, which includes it. Strings at namespace scope that are built at
// run time are initialized in the order they stand in the file, so moving this below its user
// would read an unfinished string.
const std::string kColour = "[Цвет: 40193 Стандартный]";
const std::string kDisplay =
    "[Настройки отображения: 40182 Простое меню; 40238 Альтернативное меню; 40266 Расширенное "
    "меню; -; 40148 На весь экран; 32816 Анимация окон; 40024 Показать x-статусы; 32814 История "
    "в контактах; -; [Вид: 40060 Клавиши в окне контактов; 40135 Клавиша отправки сообщения; "
    "40144 Показывать траффик; 40155 История снизу вверх; 40213 Двойная скорость; -; 40041 "
    "Включить градиенты; 40203 Иконка в трее]; [Смайлы: 40072 Отображать смайлики; 40168 "
    "Включить анимацию смайлов; 40174 Увеличить смайлы х2]; [Колонки: 32836 Одна колонка; 32837 "
    "Две колонки; 32838 Три колонки; 32840 Четыре колонки]; " +
    kColour + "]";
const std::string kControl =
    "[Настройки управления: 40146 Запускать свернутым; 40264 Экономный режим; 40150 Не "
    "засыпать; -; 32844 Сохранять историю; 40195 Закрывать переписки; 40255 Автозагрузка "
    "переписки; -; [Сеть: 32842 Соединение при запуске; 40111 Подключаться бесконечно; -; 40115 "
    "Подключение MD5; 40220 Скрыть IP адрес; -; 40159 Настройка прокси]; [Ping: 40055 Проверять "
    "соединение; -; 40262 Default; 40258 1 min; 40259 2 min; 40260 4 min; 40261 8 min]; "
    "[Клавиша в КЛ: 40228 Выключить экран; 40233 Свернуть программу]; [Клавиатура: 40170 "
    "Отключить хардварные клавиши; 32850 Автоуправление клавиатурой; 40166 Поддержка переписки; "
    "32806 Закрывать после отправки; -; 32853 Отправлять по Enter; 40137 Отправлять по двойному "
    "Enter]]";
// The entry 40242 "---" holds the place of the profiles: filling replaces it with one submenu per
// profile and leaves it alone when there are none.
const std::string kProfiles = "[Профили пользователя: [Добавить профиль: 40211 ICQ]; -; 40242 ---]";
// The tail common to menus 102 and 203. It joins four strings from above and has to stay below
// them, for the same reason of initialization order.
const std::string kSettingsEnd = kNotification + "; " + kDisplay + "; " + kControl + "; -; " +
                                 kProfiles + "; 32785 О программе; -; 40091 Выход";

TEST(MainMenusTest, EveryResourceHasTheItemsIdsAndTextsOfItsTable) {
    // The texts belong to the menu, not to the id: 32817 reads "Показывать только онлайн" in menu
    // 174 and "Только онлайн" in 173, and 32781 is "Закрыть" in 130 but "Отмена" in 131. A command
    // may also stand twice in one menu, as 40254 does at two depths of 174.
    const std::pair<uint16_t, std::string> cases[] = {
        {102, "[Меню: 40088 Подключить; -; " + kStatus + "; " + kXStatus + "; " + kContacts + "; " +
                  kGroups + "; -; " + kSettingsEnd + "]; 40229 Написать"},
        {174, "[Меню: 40088 Подключить; -; 32825 В сети; 32823 Не беспокоить; 32824 Невидим; -; " +
                  kStatus + "; " + kXStatus + "; " + kGroups +
                  "; -; [Настройки: 40182 Простое меню; 40148 На весь экран; 40264 Экономный "
                  "режим; -; 32817 Показывать только онлайн; 40236 Антиспам; " +
                  kColour +
                  "; -; 40254 Загрузить переписку; [Настройки: 32858 Информация о контакте; "
                  "40102 Запросить авторизацию; 40098 Авторизовать контакт; -; 40205 Звук "
                  "контакт в онлайне; 40254 Загрузить переписку; 40178 Сообщения в UNICODE; "
                  "40199 Все сообщения в UNICODE; -; 32801 Удалить контакт]; -; 32785 О "
                  "программе]; " +
                  kProfiles + "; -; 40091 Выход]; 40229 Написать"},
        // Without the four submenus that have keys of their own: the separators that stood
        // after them make one.
        {203, "[Меню: 40088 Подключить; -; " + kSettingsEnd + "]; " + kContacts + "; " + kStatus +
                  "; " + kXStatus},
        {173, "[Меню: " + kStatus + "; " + kXStatus + "; " + kGroups +
                  "; 40236 Антиспам; 40151 Сообщения от контактов; -; 32855 Включить звук; "
                  "32817 Только онлайн; 32805 Вибрировать; -; 40148 На весь экран; 40157 "
                  "Свернуть]"},
        {130, "32781 Закрыть"},
        {131, "32781 Отмена; 32780 Сохранить"},
        {140, "32826 Открыть; 32827 Закрыть"},
        {172, "32781 Закрыть; 40224 Найти"},
        {201, "40226 Новый поиск; 40216 Добавить в профиль"},
        {156,
         "[Меню: 40015 Вырезать; 40016 Копировать; 40017 Вставить; 40018 Стереть все; 40020 "
         "Выделить все]"},
        {199,
         "[Контакты: 32858 Информация о контакте; 40102 Запросить авторизацию; 40098 "
         "Авторизовать контакт; 2 Закрыть переписку; -; 40205 Звук контакт в онлайне; 40178 "
         "Сообщения в UNICODE; -; 32801 Удалить контакт]"},
    };
    for (const auto& [id, expected] : cases) {
        // An EXPECT, so one wrong menu does not hide the results of the others.
        EXPECT_EQ(Resource(id), expected) << "menu " << id;
    }
}

TEST(MainMenusTest, TheChatBarsShareTheChatMenu) {
    platform::Menu chat;
    ASSERT_TRUE(MainMenuResource(129, chat));
    // Checked before front() is used below, which must not be called on an empty list.
    ASSERT_EQ(chat.items.size(), 2u);
    // The extended bar: the same menu, then the two pages and the send key.
    EXPECT_EQ(Resource(204),
              Line({chat.items.front()}) + "; 40172 Смайлики; 40043 История; 32780 Закрыть");
    // For these two it is enough that they exist and have items; their contents are not compared.
    for (const uint16_t id : {uint16_t{155}, uint16_t{157}}) {
        platform::Menu menu;
        EXPECT_TRUE(MainMenuResource(id, menu)) << id;
        EXPECT_FALSE(menu.items.empty()) << id;
    }
    // An id without a resource is answered with false, so a caller can tell it from a menu that is
    // there.
    platform::Menu none;
    EXPECT_FALSE(MainMenuResource(999, none));
}

// Fixed lists in place of the live models. In the items with two flags the first is enabled and
// the second checked: 1124 comes out with "*", and 3025 with "(off)". A skin item has just the
// check mark.
MenuSources Fixture() {
    MenuSources sources;
    // The first group carries the id of the resource's own entry, 32811, with a count after the
    // tab. The filled submenu shows it once, in this form.
    sources.groups = [] {
        return std::vector<ContactListMenuItem>{{32811, u"Все группы\t[7]", true, false},
                                                {1124, u"Друзья\t1/3", true, true},
                                                {1126, u"Работа\t0/4", true, false}};
    };
    sources.chats = [] {
        return std::vector<ContactListMenuItem>{{1824, u"Оля\t2", true, false},
                                                {1825, u"Петя", true, false}};
    };
    // As with the groups, the first entry repeats an id that the resource already has, 40193, and
    // it must not appear twice after filling.
    sources.skins = [] {
        return std::vector<SkinMenuItem>{
            {40193, u"Стандартный", false}, {2024, u"Black", true}, {2025, u"White", false}};
    };
    // The presets come as names without ids. Filling numbers them by position, so "XMPP" becomes
    // 2724 and "QIP (XMPP)" 2725.
    sources.presets = [] { return std::vector<WString>{u"XMPP", u"QIP (XMPP)"}; };
    sources.profiles = [] {
        ProfileSubmenu first;
        first.title = u"123456";
        first.checked = true;
        first.items = {{3024, u"Добавить контакт", true, false},
                       {0, {}, true, false},
                       {2924, u"Отключить", true, false}};
        ProfileSubmenu second;
        second.title = u"me@example.org";
        second.items = {{3025, u"Добавить контакт", false, false}};
        return std::vector<ProfileSubmenu>{first, second};
    };
    return sources;
}

// The submenu of that title, at any depth.
const platform::MenuItem* Find(const std::vector<platform::MenuItem>& items, const WString& title) {
    for (const platform::MenuItem& item : items) {
        if (item.popup && item.text == title) {
            return &item;
        }
        if (const platform::MenuItem* found = Find(item.submenu, title)) {
            return found;
        }
    }
    return nullptr;
}

TEST(MainMenusTest, OpeningFillsTheModelsItemsOnceAtEveryDepth) {
    platform::Menu menu;
    ASSERT_TRUE(MainMenuResource(102, menu));
    const MenuSources sources = Fixture();
    // A submenu shown again is filled again: the items of the last time are replaced.
    FillDynamicItems(menu.items, sources);
    // Filling by appending would list the groups, skins and presets twice after this second call,
    // and the lines below would not match.
    FillDynamicItems(menu.items, sources);

    // "Добавить профиль" lies inside "Профили пользователя", so the last row shows both levels
    // filled: the presets in the inner submenu, and the profiles after the separator.
    const std::pair<WString, std::string> cases[] = {
        {u"Фильтр группы", "32811 Все группы\t[7]; 1124 Друзья\t1/3*; 1126 Работа\t0/4"},
        {u"Цвет", "40193 Стандартный; 2024 Black*; 2025 White"},
        {u"Добавить профиль", "40211 ICQ; 2724 XMPP; 2725 QIP (XMPP)"},
        // One submenu per profile in place of "---", its check mark for a wanted connection.
        {u"Профили пользователя",
         "[Добавить профиль: 40211 ICQ; 2724 XMPP; 2725 QIP (XMPP)]; -; [123456*: 3024 Добавить "
         "контакт; -; 2924 Отключить]; [me@example.org: 3025 Добавить контакт(off)]"},
    };
    for (const auto& [title, expected] : cases) {
        const platform::MenuItem* submenu = Find(menu.items, title);
        // Stops the test when the title is not found, as the next line reads through the pointer.
        ASSERT_NE(submenu, nullptr) << WideToUtf8(title);
        EXPECT_EQ(Line(submenu->submenu), expected) << WideToUtf8(title);
    }

    // The chat menu's "Контакты" becomes the quick switch between the chats.
    platform::Menu chat;
    ASSERT_TRUE(MainMenuResource(129, chat));
    FillDynamicItems(chat.items, sources);
    const platform::MenuItem* chats = Find(chat.items, u"Контакты");
    ASSERT_NE(chats, nullptr);
    EXPECT_EQ(Line(chats->submenu), "1824 Оля\t2; 1825 Петя");
}

TEST(MainMenusTest, WithoutModelItemsTheResourceStaysAsItIs) {
    // The skins and presets of the fixture stay, so filling still has something to do; the three
    // lists replaced here are the ones whose absence is tested.
    MenuSources empty = Fixture();
    empty.groups = [] { return std::vector<ContactListMenuItem>{}; };
    empty.chats = [] { return std::vector<ContactListMenuItem>{}; };
    empty.profiles = [] { return std::vector<ProfileSubmenu>{}; };
    for (const uint16_t id : {uint16_t{102}, uint16_t{129}}) {
        platform::Menu menu;
        ASSERT_TRUE(MainMenuResource(id, menu));
        // A copy taken before filling, to compare the whole menu with afterwards.
        const platform::Menu before = menu;
        FillDynamicItems(menu.items, empty);
        if (id == 102) {
            // The skins and presets are there; nothing else moved.
            EXPECT_EQ(Line(Find(menu.items, u"Профили пользователя")->submenu),
                      "[Добавить профиль: 40211 ICQ; 2724 XMPP; 2725 QIP (XMPP)]; -; 40242 ---");
            // With no groups from the model, the resource's own entry stays, without a count.
            EXPECT_EQ(Line(Find(menu.items, u"Фильтр группы")->submenu), "32811 Все группы");
        } else {
            // The chat menu takes none of the skins or presets, so with no chats it must be equal
            // to the copy in every item.
            EXPECT_EQ(menu, before);
        }
    }
}

TEST(MainMenusTest, CtrlLettersAreTheTextFieldCommands) {
    // The ids are those of menu 156: select all, cut, copy and paste. A letter without a command
    // gives 0, and so does the lower-case "a": the letters are expected as capitals.
    const std::pair<char16_t, uint16_t> cases[] = {{u'A', 40020}, {u'X', 40015}, {u'C', 40016},
                                                   {u'V', 40017}, {u'B', 0},     {u'a', 0}};
    for (const auto& [letter, command] : cases) {
        // The cast makes the message show the letter itself; it loses nothing, as the letters are
        // plain ASCII.
        EXPECT_EQ(AcceleratorCommand(letter), command) << char(letter);
    }
}

}  // namespace
}  // namespace zavrik::ui
