/*
 * Runs FcInit on its own thread from construction; wait and the destructor join it.
 */
#include "shell/font_config_load.h"

#include <fontconfig/fontconfig.h>

FontConfigLoad::FontConfigLoad() : thread_([] { FcInit(); }) {}

FontConfigLoad::~FontConfigLoad()
{
    wait();
}

void FontConfigLoad::wait()
{
    if (thread_.joinable())
        thread_.join();
}
