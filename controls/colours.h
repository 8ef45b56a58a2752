/*
 * Named opaque colour constants and an rgb helper that packs channels into an opaque QRgb; kNone
 * is the transparent value that callers compare against to mean no colour.
 */
#pragma once

#include <QRgb>

// The standard colour words with their usual RGB values. kNone means "not set".
namespace controls::colours {

constexpr QRgb kNone = 0x00000000;
constexpr QRgb black = 0xff000000;
constexpr QRgb white = 0xffffffff;
constexpr QRgb red = 0xffff0000;
constexpr QRgb lime = 0xff00ff00;
constexpr QRgb blue = 0xff0000ff;
constexpr QRgb green = 0xff008000;
constexpr QRgb navy = 0xff000080;
constexpr QRgb maroon = 0xff800000;
constexpr QRgb teal = 0xff008080;
constexpr QRgb olive = 0xff808000;
constexpr QRgb purple = 0xff800080;
constexpr QRgb aqua = 0xff00ffff;
constexpr QRgb yellow = 0xffffff00;
constexpr QRgb fuchsia = 0xffff00ff;
constexpr QRgb gray = 0xff808080;
constexpr QRgb silver = 0xffc0c0c0;

// Packs the three channels under a forced opaque alpha; rgb(255, 128, 0) gives 0xffff8000.
constexpr QRgb rgb(int r, int g, int b)
{
    return 0xff000000u | (QRgb(r) << 16) | (QRgb(g) << 8) | QRgb(b);
}

} // namespace controls::colours
