#pragma once
// The string numbers the engine shows. Read-only; any thread.

#include <cstdint>

namespace zavrik {

inline constexpr uint16_t kStringXmppConnected = 75;  // "Подключение"
inline constexpr uint16_t kStringConnectionError = 132;  // "Ошибка соединения <i>%s</i>"
inline constexpr uint16_t kStringConnectingServer = 133;  // "Соединение с сервером ..."
inline constexpr uint16_t kStringCheckingPassword = 135;  // "Проверка имени и пароля"
inline constexpr uint16_t kStringBadLogin = 61000;  // "Неверный логин или пароль"

// Arguments of string 132.
inline constexpr uint16_t kTextNoEncryption = 63020;
inline constexpr uint16_t kTextStartTlsFailed = 63021;
inline constexpr uint16_t kTextStanzaTooLarge = 63022;
inline constexpr uint16_t kTextNoAnswer = 63023;
inline constexpr uint16_t kTextProtocolViolation = 63024;
inline constexpr uint16_t kTextDocumentType = 63025;

// A service record: "Сообщение не доставлено: %s" with the server's reason.
inline constexpr uint16_t kStringNotDelivered = 63030;

}  // namespace zavrik
