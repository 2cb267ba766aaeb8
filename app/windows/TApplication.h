#pragma once

#include <string>

// The program's one application object over Win32. So far it holds the title; making the main
// window and running the message loop come with the window itself.
class TApplication {
  public:
    // The title: the caption of every error box and the name under which the program is listed.
    static void SetTitle(std::string title);
    // The title as the error box reads it back: its first 255 bytes.
    static std::string Title();
};
