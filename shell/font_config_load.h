#pragma once

#include <thread>

// Fontconfig's start (reading its configuration and caches) is a quarter of the program's start;
// it needs nothing of Qt, so it runs on a thread of its own while the application object connects
// to the display. Qt's font database finds it done and only reads the fonts.
class FontConfigLoad
{
public:
    FontConfigLoad();
    ~FontConfigLoad();
    FontConfigLoad(const FontConfigLoad &) = delete;
    FontConfigLoad &operator=(const FontConfigLoad &) = delete;

    // Before the first font is asked for: two starts at once would each read everything.
    void wait();

private:
    std::thread thread_;
};
