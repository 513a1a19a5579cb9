/*
 * Looks up the program's display texts and a few built-in default values by numeric id. Both
 * public functions go through Find, a binary search over one constant table; GetStringView then
 * returns a view of the literal itself, while GetString returns a reference to an owned copy kept
 * in a vector that runs parallel to the table. The copies are built on first use and not changed
 * afterwards, so callers need no set-up call and no lock. An id without a row is not an error:
 * both functions answer with an empty text.
 */
#include "core/Strings.h"

#include <algorithm>
#include <vector>

namespace zavrik {
namespace {

// One table row. The text is a view of a string literal, so it owns nothing and stays valid for
// the whole run. Some texts hold placeholders such as %u, %d or %s, or markup such as <b>; they
// are returned exactly as stored, so code that formats a text must pass arguments matching its
// placeholders, for example four numbers for id 3. Changing the placeholders of a row therefore
// means checking its users too.
struct StringEntry {
    uint16_t id;
    std::u16string_view text;
};

// Sorted by id (checked below). Ids of 32768 and above other than 32784 are the menu
// command ids whose item text the settings menu uses.
constexpr StringEntry kStrings[] = {
    {2, u"Моб. тел."},
    {3, u"<b>Zavrik</b><br>%u.%u.%u.%u<br>Клиент ICQ и XMPP"},
    {4, u"Все группы"},
    {5, u"UIN"},
    {6, u"Загрузка смайлов"},
    {8, u"Устройство  №%d"},
    {10, u"UIN"},
    {11, u"login.icq.com;slogin.icq.com;login.oscar.aol.com;ibucp-vip-d.blue.aol.com"},
    {12, u"Ник"},
    {13, u"E-mail"},
    {14, u"Получить с сервера"},
    {15, u"Отправить"},
    {16, u"Закрыть"},
    {18, u"Имя"},
    {19, u"Фамилия"},
    {20, u"Город"},
    {21, u"WEB"},
    {22, u"Работа"},
    {23, u"Раб. тел."},
    {24, u"Подключить"},
    {25, u"Отключить"},
    {26, u"Запрос авторизации"},
    {27, u"Авторизация подтверждена"},
    {28, u"Авторизация отклонена"},
    {30, u"Индикатор  №%d"},
    {34, u"Прямое соединение"},
    {35, u"SOCKS 4"},
    {36, u"SOCKS 5"},
    {37, u"SOCKS 5 + DNS"},
    {38, u"127.0.0.1:1080"},
    {43, u"Заметка"},
    {44, u"Штат"},
    {45, u"Слова"},
    {46, u"Информации о контакте нет"},
    {50, u"Статус контакта неизвестен"},
    {51,
     u"<center><b>Вы можете установить свой набор смайлов.</b><br>Скопируйте смайлпак в папку с "
     u"программой или пропишите путь к смайлпаку в конфигурационном файле.</center>"},
    {53, u"Информация обновляется..."},
    {54, u"Обновляется статус..."},
    {57, u"Ошибка соединения с PROXY сервером. %s"},
    {58, u"Не могу найти адрес <b>%s</b>"},
    {60, u"неизвестна (%d)"},
    {61, u"Добавить цитату"},
    {62, u"Удалить цитату"},
    {63, u"HTTP / HTTPS"},
    {64, u"Улыбнуло"},
    {65, u"Огорчился"},
    {66, u"Мужчина"},
    {67, u"Женщина"},
    {68, u"Разозлился"},
    {70, u"Да ты чо?"},
    {71, u"Плачу"},
    {72, u"Целую"},
    {74, u"Страна"},
    {75, u"Подключение"},
    {76, u"Загрузить переписку"},
    {77, u"Изменить профиль"},
    {78, u"Сумашедший"},
    {79, u"Добавить контакт"},
    {80, u"Бугага"},
    {82, u"Профиль включен"},
    {83, u"Удалить профиль"},
    {84, u"Профиль отключен"},
    {86, u"<center>Одновременно можно заполнять поля: Ник, Имя и Фамилия </center>"},
    {88, u"Погасить"},
    {89, u"Свернуть"},
    {91, u"Я думаю, что вы робот.\r\nЕсли вы человек, то напишите ответ: 2 плюс 4 равно?"},
    {92, u"6"},
    {94, u"Отлично! Вы не робот, можете писать мне."},
    {129, u"Загружается переписка"},
    {130, u"Переписки не найдено"},
    {131, u"Открытие соединения"},
    {132, u"Ошибка соединения <i>%s</i>"},
    {133, u"Соединение с сервером регистрации <i>%s</i>"},
    {134, u"Соединение с сервером ICQ <i>%s</i>"},
    {135, u"Проверка имени и пароля"},
    {136, u"Загрузка контактов"},
    {137, u"Отключен"},
    {138, u"Отключен другим клиентом"},
    {139, u"Загрузка оффлайн сообщений"},
    {32784, u"Написать"},
    {32804, u"Окно уведомления"},
    {32806, u"Закрывать после отправки"},
    {32814, u"История в контактах"},
    {32816, u"Анимация окон"},
    {32842, u"Соединение при запуске"},
    {32844, u"Сохранять историю"},
    {32850, u"Автоуправление клавиатурой"},
    {32853, u"Отправлять по Enter"},
    {32855, u"Звуки уведомления"},
    {40024, u"Показать x-статусы"},
    {40041, u"Включить градиенты"},
    {40055, u"Проверять соединение"},
    {40060, u"Клавиши в окне контактов"},
    {40072, u"Отображать смайлики"},
    {40090, u"Звуковое напоминание"},
    {40111, u"Подключаться бесконечно"},
    {40115, u"Подключение MD5"},
    {40135, u"Клавиша отправки сообщения"},
    {40137, u"Отправлять по двойному Enter"},
    {40144, u"Показывать траффик"},
    {40146, u"Запускать свернутым"},
    {40150, u"Не засыпать"},
    {40151, u"Сообщения от контактов"},
    {40153, u"Ограничить звук сообщений"},
    {40155, u"История снизу вверх"},
    {40166, u"Поддержка переписки"},
    {40168, u"Включить анимацию смайлов"},
    {40170, u"Отключить хардварные клавиши"},
    {40174, u"Увеличить смайлы х2"},
    {40182, u"Простое меню"},
    {40195, u"Закрывать переписки"},
    {40199, u"Все сообщения в UNICODE"},
    {40201, u"Включать экран для звука"},
    {40203, u"Иконка в трее"},
    {40213, u"Двойная скорость"},
    {40215, u"Уведомление печати"},
    {40220, u"Скрыть IP адрес"},
    {40228, u"Выключить экран"},
    {40233, u"Свернуть программу"},
    {40238, u"Альтернативное меню"},
    {40251, u"Альтернативный метод"},
    {40255, u"Автозагрузка переписки"},
    {40264, u"Экономный режим"},
    {40266, u"Расширенное меню"},
    {60000, u"Злющий"},
    {60001, u"Водные процедуры"},
    {60002, u"Устал"},
    {60003, u"Вечеринка"},
    {60004, u"Выпиваю"},
    {60005, u"Думаю"},
    {60006, u"Ем"},
    {60007, u"Смотрю ящик"},
    {60008, u"Встреча"},
    {60009, u"Кофе"},
    {60010, u"Слушаю музыку"},
    {60011, u"Дела"},
    {60012, u"Фотографирую"},
    {60013, u"Веселюсь"},
    {60014, u"На телефоне"},
    {60015, u"Играю"},
    {60016, u"Учусь"},
    {60017, u"Шоппингую"},
    {60018, u"Болею"},
    {60019, u"Сплю"},
    {60020, u"Отрываюсь"},
    {60021, u"В интернете"},
    {60022, u"Работаю"},
    {60023, u"Печатаю"},
    {60024, u"Шашлыки"},
    {60025, u"Готовлю"},
    {60026, u"Перекур"},
    {60027, u"Кайфую"},
    {60028, u"В сортире"},
    {60029, u"Быть или не быть"},
    {60030, u"Смотрю телик"},
    {60031, u"Влюблен"},
    {61000, u"Неверный логин или пароль"},
    {61001, u"Сервис временно недоступен"},
    {61002, u"Неизвестная ошибка ICQ"},
    {61003, u"Неверно введен UIN или пароль"},
    {61004, u"Неверно введен UIN или пароль"},
    {61005, u"Внутренняя ошибка клиента (bad input to authorizer)"},
    {61006, u"Невеный аккаунт"},
    {61007, u"Удаленный аккаунт"},
    {61008, u"Expired account"},
    {61009, u"No access to database"},
    {61010, u"No access to resolver"},
    {61011, u"Invalid database fields"},
    {61012, u"Bad database status"},
    {61013, u"Bad resolver status"},
    {61014, u"Внутренняя ошибка ICQ сервера"},
    {61015, u"Service temporarily offline"},
    {61016, u"Suspended account"},
    {61017, u"DB send error"},
    {61018, u"DB link error"},
    {61019, u"Reservation map error"},
    {61020, u"Reservation link error"},
    {61021, u"The users num connected from this IP has reached the maximum"},
    {61022, u"The users num connected from this IP has reached the maximum (reservation)"},
    {61023, u"Превышено кол-во попыток подключения, пожалуйста попробуйте позже"},
    {61024, u"User too heavily warned"},
    {61025, u"Reservation timeout"},
    {61026, u"You are using an older version of ICQ. Upgrade required"},
    {61027, u"You are using an older version of ICQ. Upgrade recommended"},
    {61028, u"Превышено кол-во попыток подключения, пожалуйста попробуйте позже"},
    {61029, u"Can't register on the ICQ network. Reconnect in a few minutes"},
    {61030, u"Invalid SecurID"},
    {61031, u"Account suspended because of your age (age < 13)"},
    {62005, u"Невозможно соединиться с BOS сервером!"},
    {62010, u"Отвратительное и плохое сообщение"},
    {62011, u"Сообщение слишком большое"},
    {62012, u"Слишком часто отправляете сообщение"},
    {62013, u"Sender too evil (sender warn level > your max_msg_sevil)"},
    {62014, u"You are too evil (sender max_msg_revil > your warn level)"},
    {62015, u"<center>Поиск контактов ICQ, подождите пожалуйста.</center>"},
    {62016,
     u"<center>Контактов не найдено<br>Попробуйте выбрать другие параметры поиска.</center>"},
};

// Compares each id with the one before it, hence the start at 1. Using >= rejects equal neighbours
// as well as descending ones: ids 2, 3, 3 fail at i = 2 because 3 >= 3. In an ascending table
// equal ids could only be neighbours, so this check also proves that every id is unique.
constexpr bool SortedById() {
    for (size_t i = 1; i < std::size(kStrings); ++i) {
        if (kStrings[i - 1].id >= kStrings[i].id) {
            return false;
        }
    }
    return true;
}
// Stops the build when a new row is put in the wrong place. Without it the binary search in Find
// would still run, but its result could not be relied on and existing rows might be reported as
// absent. Gaps between ids are fine.
static_assert(SortedById(), "the string table must be sorted by id without duplicates");

// Returns the row with exactly this id, or nullptr. The pointer leads into kStrings itself, which
// GetString relies on to work out the row's position.
const StringEntry* Find(uint16_t id) {
    const auto* end = std::end(kStrings);
    const auto* it =
        std::lower_bound(std::begin(kStrings), end, id,
                         [](const StringEntry& e, uint16_t key) { return e.id < key; });
    // lower_bound yields the first row whose id is not less than the key, which need not be a
    // match: for 7 it stops at the row of 8, and the id comparison turns that into nullptr. For an
    // id above the last row, such as 65535, it yields end, so the end test has to come before the
    // dereference.
    return (it != end && it->id == id) ? it : nullptr;
}

// Owned copies so that callers can hold a const WString&; built once, thread-safe.
const std::vector<WString>& OwnedTexts() {
    // Element i is the copy of row i of kStrings; GetString indexes by that position, so rows must
    // not be skipped, filtered or reordered here. The vector is const once built, so references to
    // its elements stay valid until static objects are destroyed at program exit.
    static const std::vector<WString> texts = [] {
        std::vector<WString> all;
        all.reserve(std::size(kStrings));
        for (const auto& e : kStrings) {
            all.emplace_back(e.text);
        }
        return all;
    }();
    return texts;
}

}  // namespace

// The first successful lookup copies the whole table; later ones cost only the search. Id 0 has no
// row, as the lowest id is 2, so a string setting whose default id is 0 gets the empty text.
const WString& GetString(uint16_t id) {
    // Static because the function returns a reference: a local or temporary string would be gone
    // by the time the caller reads it.
    static const WString empty;
    const StringEntry* e = Find(id);
    if (!e) {
        return empty;
    }
    // Subtracting the table start turns the row pointer into an index. Id 5 is the fourth row,
    // after 2, 3 and 4, so the offset is 3 and element 3 holds its copy. The id itself cannot
    // serve as the index, because the ids have gaps.
    return OwnedTexts()[static_cast<size_t>(e - std::begin(kStrings))];
}

// Needs no owned copies and does not cause them to be built, so it suits callers that only read
// the text. Because the view refers to the literal, it does not depend on the lifetime of the
// vector behind GetString.
WStringView GetStringView(uint16_t id) {
    const StringEntry* e = Find(id);
    return e ? e->text : WStringView();
}

}  // namespace zavrik
