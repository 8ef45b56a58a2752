// Writes calculations/unicode_ranges.inc from the Qt it is built with: the code-point ranges of
// QString::trimmed()'s blanks and of the characters a refusal writes out. Run it after a Qt
// upgrade that the character tables test finds at odds with the committed ranges:
//   cmake --build BUILD --target unicode_ranges
//   BUILD/calculations/unicode_ranges > calculations/unicode_ranges.inc

#include "calculations/tools/qt_character_sets.h"

#include <QtGlobal>
#include <cstdio>

namespace {

constexpr char32_t kCodePoints = 0x110000;

void WriteRanges(const char *name, bool (*in)(char32_t))
{
    std::printf("inline constexpr CodePointRange %s[] = {\n", name);
    int onLine = 0;
    for (char32_t c = 0; c < kCodePoints;) {
        if (!in(c)) {
            ++c;
            continue;
        }
        const char32_t first = c;
        while (c < kCodePoints && in(c))
            ++c;
        std::printf("%s{0x%04X, 0x%04X},", onLine == 0 ? "    " : " ", unsigned(first),
                    unsigned(c - 1));
        if (++onLine == 4) {
            std::printf("\n");
            onLine = 0;
        }
    }
    std::printf("%s};\n", onLine == 0 ? "" : "\n");
}

} // namespace

int main()
{
    std::printf("// Written by calculations/tools/unicode_ranges.cpp from Qt %s; do not edit.\n",
                qVersion());
    std::printf("// Blanks that QString::trimmed() takes away (QChar::isSpace).\n");
    WriteRanges("kSpaceRanges", calculations::tools::QtSpace);
    std::printf(
        "// Characters a refusal writes out: Cc, Cf, Cs, Cn, Co, Zl, Zp and Zs but U+0020.\n");
    WriteRanges("kInvisibleRanges", calculations::tools::QtInvisible);
    return 0;
}
