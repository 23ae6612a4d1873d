#pragma once

// The viewer's entry, exported by libkestrix_viewer.so for the kestrix executable: creates
// the application and the main window, opens FILE when the first argument names an existing
// file (and is not the dump switch), and runs the event loop. Returns the exit code.
extern "C" __attribute__((visibility("default"))) int KestrixViewerMain(int argc, char** argv);
