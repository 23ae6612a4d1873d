#pragma once

#include <optional>
#include <string>

namespace kestrix::modDisplay {

// Why the window could not be opened on the display the environment names, or nullopt when
// it can be (or when a platform other than X and Wayland is asked for, which the toolkit
// checks itself). Only sockets are tried: the toolkit is not loaded to find out, as it
// aborts the process on a display it cannot open.
std::optional<std::string> WhyNoDisplay(int argc, char** argv);

// A DISPLAY value ("[host]:N[.S]") as its host ("" or "unix" for the local socket
// /tmp/.X11-unix/XN, else a host reached over TCP port 6000 + N) and N; nullopt for a value
// that names no display.
struct XDisplay {
    std::string host;  // "" or "unix": the local socket
    int number = 0;
};
std::optional<XDisplay> ParseDisplay(const std::string& value);

}  // namespace kestrix::modDisplay
