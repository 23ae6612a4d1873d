#include "modDisplay.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace kestrix::modDisplay {

namespace {

constexpr int kConnectMs = 3000;

std::string Env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

// Connects fd to the address within kConnectMs; 0 or an errno.
int ConnectWithin(int fd, const sockaddr* address, socklen_t size) {
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    if (::connect(fd, address, size) == 0) return 0;
    if (errno != EINPROGRESS) return errno;
    pollfd p{fd, POLLOUT, 0};
    if (::poll(&p, 1, kConnectMs) != 1) return ETIMEDOUT;
    int err = 0;
    socklen_t len = sizeof err;
    return ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 ? err : errno;
}

// 0 when a stream socket at path (abstract when it starts with '@') accepts a connection.
int ConnectLocal(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) return ENAMETOOLONG;
    std::memcpy(address.sun_path, path.data(), path.size());
    socklen_t size = sizeof address;
    if (path[0] == '@') {
        address.sun_path[0] = '\0';
        size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size());
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return errno;
    const int err = ConnectWithin(fd, reinterpret_cast<const sockaddr*>(&address), size);
    ::close(fd);
    return err;
}

int ConnectTcp(const std::string& host, int port) {
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) return EHOSTUNREACH;
    int err = ECONNREFUSED;
    for (const addrinfo* a = found; a; a = a->ai_next) {
        const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) continue;
        err = ConnectWithin(fd, a->ai_addr, a->ai_addrlen);
        ::close(fd);
        if (err == 0) break;
    }
    ::freeaddrinfo(found);
    return err;
}

// Why the X display cannot be reached, or "".
std::string WhyNoX(const std::string& value) {
    const std::optional<XDisplay> d = ParseDisplay(value);
    if (!d) return "DISPLAY " + value + " names no display";
    int err = 0;
    if (d->host.empty() || d->host == "unix") {
        const std::string path = "/tmp/.X11-unix/X" + std::to_string(d->number);
        err = ConnectLocal(path);
        if (err != 0 && ConnectLocal("@" + path) == 0) err = 0;
    } else {
        err = ConnectTcp(d->host, 6000 + d->number);
    }
    return err == 0 ? std::string() : "cannot connect to the display " + value + ": " + std::strerror(err);
}

// Why the Wayland display cannot be reached, or "".
std::string WhyNoWayland(const std::string& value) {
    const std::string path = value[0] == '/' ? value : Env("XDG_RUNTIME_DIR") + "/" + value;
    const int err = ConnectLocal(path);
    return err == 0 ? std::string() : "cannot connect to the Wayland display " + value + ": " + std::strerror(err);
}

}  // namespace

std::optional<XDisplay> ParseDisplay(const std::string& value) {
    const size_t colon = value.rfind(':');
    if (colon == std::string::npos || colon + 1 == value.size()) return std::nullopt;
    XDisplay d;
    d.host = value.substr(0, colon);
    char* end = nullptr;
    const long n = std::strtol(value.c_str() + colon + 1, &end, 10);
    if (end == value.c_str() + colon + 1 || (*end != '\0' && *end != '.') || n < 0 || n > 59535) return std::nullopt;
    d.number = static_cast<int>(n);
    // An IPv6 address stands in brackets.
    if (d.host.size() > 2 && d.host.front() == '[' && d.host.back() == ']') d.host = d.host.substr(1, d.host.size() - 2);
    return d;
}

std::optional<std::string> WhyNoDisplay(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (argv[i] && std::strcmp(argv[i], "-platform") == 0) return std::nullopt;
    const std::string platform = Env("QT_QPA_PLATFORM"), x = Env("DISPLAY"), wayland = Env("WAYLAND_DISPLAY");
    const bool asksX = platform.rfind("xcb", 0) == 0, asksWayland = platform.rfind("wayland", 0) == 0;
    if (!platform.empty() && !asksX && !asksWayland) return std::nullopt;
    if (x.empty() && wayland.empty()) return std::string("DISPLAY and WAYLAND_DISPLAY are unset");
    // The toolkit takes Wayland first when it is there, else X; either reached will do.
    std::string why;
    if (!wayland.empty() && !asksX) {
        why = WhyNoWayland(wayland);
        if (why.empty()) return std::nullopt;
    }
    if (!x.empty() && !asksWayland) {
        const std::string xWhy = WhyNoX(x);
        if (xWhy.empty()) return std::nullopt;
        why = why.empty() ? xWhy : why + "; " + xWhy;
    }
    return why.empty() ? std::string("no display of the platform asked for is set") : why;
}

}  // namespace kestrix::modDisplay
