// The display check before the viewer is loaded: a display that is set but cannot be opened
// gets the one-line message and exit 2, not the toolkit's abort; one that accepts a
// connection lets the viewer start.
#include "DumpTestSupport.h"
#include "modDisplay.h"
#include "modModes.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace kestrix;

namespace {

// A listening X socket of display number n in the abstract namespace, as servers also make.
class FakeXServer {
public:
    explicit FakeXServer(int n) {
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        const std::string path = "/tmp/.X11-unix/X" + std::to_string(n);
        std::memcpy(a.sun_path + 1, path.data(), path.size());
        ok_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&a),
                     static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + path.size())) == 0 &&
              ::listen(fd_, 4) == 0;
    }
    ~FakeXServer() { ::close(fd_); }
    bool ok() const { return ok_; }

private:
    int fd_ = -1;
    bool ok_ = false;
};

// Sets the variables for the object's life, leaving the others unset.
class Environment {
public:
    Environment(const char* display, const char* wayland) {
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
            const char* v = std::getenv(name);
            saved_.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
            ::unsetenv(name);
        }
        if (display) ::setenv("DISPLAY", display, 1);
        if (wayland) ::setenv("WAYLAND_DISPLAY", wayland, 1);
    }
    ~Environment() {
        for (const auto& [name, value] : saved_) value ? ::setenv(name, value->c_str(), 1) : ::unsetenv(name);
    }

private:
    std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

TEST(DisplayCheck, OnlyADisplayThatAcceptsAConnectionPasses) {
    FakeXServer server(54321);
    ASSERT_TRUE(server.ok());
    const std::string live = ":54321", screen = ":54321.0", dead = ":54322";
    const struct {
        const char *display, *wayland;
        const char* why;  // nullptr: the display can be opened
    } cases[] = {
        {live.c_str(), nullptr, nullptr},
        {screen.c_str(), nullptr, nullptr},
        {dead.c_str(), nullptr, "cannot connect to the display :54322: "},
        {"nonsense", nullptr, "DISPLAY nonsense names no display"},
        {nullptr, nullptr, "DISPLAY and WAYLAND_DISPLAY are unset"},
        // Wayland is taken first when it is there, X when it is not.
        {live.c_str(), "/nonexistent/wayland-9", nullptr},
        {nullptr, "/nonexistent/wayland-9", "cannot connect to the Wayland display /nonexistent/wayland-9: No such file or directory"},
    };
    char program[] = "kestrix";
    char* argv[] = {program, nullptr};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.display ? k.display : "-");
        SCOPED_TRACE(k.wayland ? k.wayland : "-");
        const Environment env(k.display, k.wayland);
        const std::optional<std::string> why = modDisplay::WhyNoDisplay(1, argv);
        EXPECT_EQ(why.has_value(), k.why != nullptr) << why.value_or("");
        if (k.why && why) {
            EXPECT_NE(why->find(k.why), std::string::npos) << *why;
        }
    }
}

#ifdef KESTRIX_EXE
// Through the program: one line and exit 2, never the toolkit's abort.
TEST(DisplayCheck, AnUnreachableDisplayIsOneLineAndExitTwo) {
    const std::string scratch = std::filesystem::temp_directory_path().string();
    const test::RunResult r = test::RunProgram(
        "/usr/bin/env", "-u WAYLAND_DISPLAY -u QT_QPA_PLATFORM DISPLAY=:54323 '" KESTRIX_EXE "' /usr/bin/true", scratch);
    EXPECT_EQ(r.status, 2);
    const std::string line = modModes::NoDisplayLine("cannot connect to the display :54323: ");
    EXPECT_EQ(r.err.substr(0, r.err.find(": ", line.find(":54323")) + 2), line.substr(0, line.find(": ", line.find(":54323")) + 2));
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
    EXPECT_NE(r.err.find("); without one use -dump"), std::string::npos) << r.err;
}
#endif

}  // namespace
