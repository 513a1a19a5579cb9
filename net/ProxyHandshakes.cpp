/*
 * Turns a new connection to a proxy into one that carries the target's bytes, by SOCKS4, SOCKS5 or
 * HTTP CONNECT. Each handshake dials the proxy with OpenDirect, sends a request naming the target
 * and, on success, has read the reply to its last byte, so the next read starts with the target's
 * own data. Input that cannot be sent is refused with a note, while a rejection by the proxy just
 * returns false. Failures after dialling leave the socket in place, which lets the caller tell
 * them from refusals made earlier.
 */
#include "net/ProxyHandshakes.h"

#include <string_view>

#include "core/Format.h"
#include "core/Strings.h"

namespace zavrik {
namespace {

// Reasons of our own for refusing before anything reaches the proxy; shown inside
// string 132 like a socket error.
constexpr uint16_t kNameTooLong = 63010;
constexpr uint16_t kLoginTooLong = 63011;
constexpr uint16_t kBadTarget = 63012;

bool Refuse(TcpConnection& connection, WStringView reason) {
    connection.status.PutFormat(GetStringView(132), reason);
    return false;
}

// High byte first, as the SOCKS requests need it: 5190 is 0x1446 and goes out as 0x14, 0x46.
void PutBigEndian16(AString& out, uint16_t value) {
    out.push_back(static_cast<char>(value >> 8));
    out.push_back(static_cast<char>(value & 0xFF));
}

bool Send(TcpConnection& connection, const AString& bytes) {
    return connection.SendAll(bytes.data(), bytes.size());
}

bool ReadByte(TcpConnection& connection, uint8_t& value) {
    return connection.ReceiveExact(&value, 1);
}

// The count must not exceed 4, the size of scratch.
bool Skip(TcpConnection& connection, size_t count) {
    uint8_t scratch[4];
    return connection.ReceiveExact(scratch, count);
}

// A plain char may be negative; widened directly, 0xE9 would become 0xFFFFFFE9 and its sign bits
// would spoil the neighbouring octets in Base64.
uint32_t Octet(char c) {
    return static_cast<uint8_t>(c);
}

// Three octets form a 24-bit number that is cut into four 6-bit digits; a tail of one or two
// octets is padded with '='. "a:b" is 0x613A62, digits 24, 19, 41 and 34, giving "YTpi"; "a" alone
// gives "YQ==".
AString Base64(std::string_view data) {
    static constexpr char kDigits[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    AString out;
    out.reserve((data.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 3 <= data.size(); i += 3) {
        const uint32_t v = Octet(data[i]) << 16 | Octet(data[i + 1]) << 8 | Octet(data[i + 2]);
        out += {kDigits[v >> 18], kDigits[(v >> 12) & 63], kDigits[(v >> 6) & 63], kDigits[v & 63]};
    }
    if (i + 1 == data.size()) {
        const uint32_t v = Octet(data[i]) << 16;
        out += {kDigits[v >> 18], kDigits[(v >> 12) & 63], '=', '='};
    } else if (i + 2 == data.size()) {
        const uint32_t v = Octet(data[i]) << 16 | Octet(data[i + 1]) << 8;
        out += {kDigits[v >> 18], kDigits[(v >> 12) & 63], kDigits[(v >> 6) & 63], '='};
    }
    return out;
}

// A target that would change the request line or add header lines is refused.
bool IsSafeHttpTarget(std::string_view target) {
    for (const char c : target) {
        // Without the cast, bytes from 128 up could be negative and would be refused like control
        // characters.
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 32 || byte == 127) {
            return false;
        }
    }
    return !target.empty();
}

}  // namespace

bool Socks4Handshake(TcpConnection& connection, const ProxyConfig& proxy, const AString& host,
                     uint16_t port) {
    if (!connection.OpenDirect(proxy.host, kSocksDefaultPort)) {
        return false;
    }
    Ipv4Address target;
    target.port = port;
    if (!connection.Resolve(target, host)) {
        return false;
    }
    AString request = {4, 1};
    PutBigEndian16(request, target.port);
    request.append(reinterpret_cast<const char*>(target.bytes.data()), 4);
    request += proxy.login;
    request.push_back('\0');
    if (!Send(connection, request)) {
        return false;
    }
    uint8_t version = 0, code = 0;
    // The reply has eight bytes. Its port and address are not used but must be read, or they would
    // be taken for the target's first data.
    if (!ReadByte(connection, version) || !ReadByte(connection, code) || !Skip(connection, 2) ||
        !Skip(connection, 4)) {
        return false;
    }
    // 0x5A is the SOCKS4 code for a granted request.
    if (code != 0x5A) {
        return false;
    }
    connection.status.Remove();
    return true;
}

bool Socks5Login(TcpConnection& connection, const ProxyConfig& proxy) {
    if (proxy.login.size() > 255 || proxy.password.size() > 255) {
        // The lengths are single bytes; a longer value would be cut and misread.
        return Refuse(connection, GetString(kLoginTooLong));
    }
    // Login "ab" with password "c" goes out as 1, 2, 'a', 'b', 1, 'c'; an empty password is sent
    // as length 0.
    AString block = {1};
    block.push_back(static_cast<char>(proxy.login.size()));
    block += proxy.login;
    block.push_back(static_cast<char>(proxy.password.size()));
    block += proxy.password;
    if (!Send(connection, block)) {
        return false;
    }
    uint8_t version = 0, code = 0;
    return ReadByte(connection, version) && ReadByte(connection, code) && code == 0;
}

bool Socks5Handshake(TcpConnection& connection, const ProxyConfig& proxy, const AString& host,
                     uint16_t port, uint32_t proxyType) {
    uint16_t targetPort = port;
    const std::string_view name = SplitHostPort(host, targetPort);
    if (proxyType == static_cast<uint32_t>(ProxyType::Socks5Dns) && name.size() > 255) {
        // The name's length travels in one byte; refuse before reaching the proxy.
        connection.Close();
        return Refuse(connection, GetString(kNameTooLong));
    }
    if (!connection.OpenDirect(proxy.host, kSocksDefaultPort)) {
        return false;
    }
    // Method 2, login by name and password, is offered only when there is a login. Method 0 is
    // offered either way, so the proxy may let us in without one.
    const AString greeting = proxy.login.empty() ? AString{5, 1, 0} : AString{5, 2, 0, 2};
    if (!Send(connection, greeting)) {
        return false;
    }
    uint8_t version = 0, method = 0;
    if (!ReadByte(connection, version) || !ReadByte(connection, method)) {
        return false;
    }
    // 0xFF means that the proxy accepts none of the offered methods.
    if (method == 0xFF) {
        return false;
    }
    if (method == 2 && !Socks5Login(connection, proxy)) {
        return false;
    }

    AString request = {5, 1, 0};
    if (proxyType == static_cast<uint32_t>(ProxyType::Socks5Dns)) {
        // Address type 3 is a name behind its length byte: "abc" on port 80 goes out as 3, 3, 'a',
        // 'b', 'c', 0, 80.
        request.push_back(3);
        request.push_back(static_cast<char>(name.size()));
        request += name;
        PutBigEndian16(request, targetPort);
    } else {
        Ipv4Address target;
        target.port = port;
        if (!connection.Resolve(target, host)) {
            return false;
        }
        request.push_back(1);
        request.append(reinterpret_cast<const char*>(target.bytes.data()), 4);
        PutBigEndian16(request, target.port);
    }
    if (!Send(connection, request)) {
        return false;
    }
    uint8_t code = 0, reserved = 0, addressType = 0;
    if (!ReadByte(connection, version) || !ReadByte(connection, code) ||
        !ReadByte(connection, reserved) || !ReadByte(connection, addressType)) {
        return false;
    }
    if (addressType != 1 || !Skip(connection, 4) || !Skip(connection, 2)) {
        return false;
    }
    if (code != 0) {
        return false;
    }
    connection.status.Remove();
    return true;
}

// Taking one byte at a time stops exactly after the line feed, so whatever follows stays unread
// for the next call.
bool ReadLine(TcpConnection& connection, AString& line) {
    line.clear();
    for (;;) {
        char c = 0;
        if (!connection.ReceiveExact(&c, 1)) {
            return false;
        }
        if (c == '\n') {
            return true;
        }
        if (line.size() >= kMaxProxyLine) {
            return false;
        }
        line.push_back(c);
    }
}

bool HttpConnectHandshake(TcpConnection& connection, const ProxyConfig& proxy, const AString& host,
                          uint16_t port) {
    // A host with a colon is used as it stands. Otherwise the port is added, with 0 replaced by
    // the default: "example.com" and 0 give "example.com:5190".
    const AString target =
        host.find(':') != AString::npos
            ? host
            : Format("%s:%d", host, port == 0 ? kHttpConnectDefaultTarget : port);
    if (!IsSafeHttpTarget(target)) {
        connection.Close();
        return Refuse(connection, GetString(kBadTarget));
    }
    if (!connection.OpenDirect(proxy.host, kHttpProxyDefaultPort)) {
        return false;
    }
    AString request = Format("CONNECT %s HTTP/1.0\n", target);
    if (!proxy.login.empty()) {
        request +=
            "Proxy-Authorization: Basic " + Base64(proxy.login + ":" + proxy.password) + "\n";
    }
    request += "\n";
    if (!Send(connection, request)) {
        return false;
    }
    bool ok = false;
    AString line;
    // A 200 only sets ok; reading goes on to the blank line, because the remaining header lines
    // would otherwise reach the caller as target data. A 407 ends the attempt at once.
    for (;;) {
        if (!ReadLine(connection, line)) {
            return false;
        }
        if (line.starts_with("HTTP")) {
            if (line.find("407", 1) != AString::npos) {
                return false;
            }
            if (line.find("200", 1) != AString::npos) {
                ok = true;
            }
        }
        // ReadLine keeps the carriage return, so it is trimmed here to let a line holding only
        // that count as blank.
        if (TrimRight(line).empty()) {
            break;
        }
    }
    if (ok) {
        connection.status.Remove();
    }
    return ok;
}

}  // namespace zavrik
