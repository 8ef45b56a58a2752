#pragma once

// What an operator's fingers and instruments can put into an edit box: numbers in every form the
// reader takes, the forms it refuses, far exponents, other scripts, control characters and very
// long texts. The monkey draws from these.

#include <QString>
#include <QStringList>
#include <random>

namespace operator_texts {

inline const QStringList &Samples()
{
    static const QStringList samples = {
        "",
        " ",
        "   ",
        "-",
        "+",
        ".",
        "-.",
        "e5",
        "E-3",
        "1e5000",
        "1e-5000",
        "-1e5000",
        "nan",
        "NaN",
        "inf",
        "-inf",
        "INF",
        "0x10",
        "0X1p3",
        QStringLiteral("\u22125"),
        QStringLiteral("\u2212"),
        "7,5",
        "1,000.5",
        "9.2",
        "7",
        "6",
        "5.9",
        "14",
        "14.0001",
        "15",
        "-0",
        "0",
        "0.0",
        "00000",
        "1e3",
        "1E-2",
        "12.5x",
        "-3x",
        "abc",
        " 7 ",
        "\t8\t",
        "1e4931",
        "1.18973149535723176502e4932",
        "1.2e4932",
        "3.6e-4951",
        "1e-4960",
        "1e-30",
        "0.0529",
        "0.055",
        "0.05288",
        "1000",
        "100000",
        "1e12",
        "1e300",
        "1e-300",
        "+.5e+2",
        "5.",
        ".e",
        "1e",
        "1e+",
        "--5",
        "+-5",
        "5-",
        "1.2.3",
        QStringLiteral("\u0661\u0662\u0663"),
        QStringLiteral("\uff15"),
        QStringLiteral("\u0435"
                       "5"),
        QStringLiteral("\u4e94"),
        QStringLiteral("\U0001F4A7"),
        QStringLiteral("\u00b5S"),
        QStringLiteral("7\u00a0"),
        QStringLiteral("\u00a07"),
        QString(QChar(0)) + "5",
        QStringLiteral("5\u0000"),
        "\x01\x02\x1b[A",
        "\r\n",
        "\x7f",
    };
    return samples;
}

// One random text: a sample, a random number, random characters, or a very long string.
template <class Rng> QString Random(Rng &rng)
{
    auto below = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
    switch (below(10)) {
    case 0:
    case 1:
    case 2:
        return Samples()[below(static_cast<int>(Samples().size()))];
    case 3:
    case 4:
    case 5: { // a plausible laboratory figure
        const double mantissa = std::uniform_real_distribution<double>(0, 20)(rng);
        const int decimals = below(6);
        QString text = QString::number(mantissa, 'f', decimals);
        if (below(4) == 0)
            text += QStringLiteral("e%1").arg(below(80) - 40);
        if (below(8) == 0)
            text.prepend('-');
        return text;
    }
    case 6: { // any characters, from all of Unicode's first plane
        QString text;
        const int n = 1 + below(12);
        for (int i = 0; i < n; ++i)
            text += QChar(static_cast<char16_t>(below(2) ? 32 + below(96) : 1 + below(0xD7FF)));
        return text;
    }
    case 7: { // far exponents
        QString text = QString::number(1 + below(9));
        text += below(2) ? "e" : "E";
        text += below(2) ? "-" : "";
        text += QString::number(4900 + below(300));
        return text;
    }
    case 8: { // very long: digits, maybe a point and an exponent
        const int n = below(3) == 0 ? 100000 : 10 + below(6000);
        QString text(n, QChar(static_cast<char16_t>(u'0' + below(10))));
        if (below(2))
            text.insert(below(n), '.');
        if (below(3) == 0)
            text += QStringLiteral("e-%1").arg(below(6000));
        return text;
    }
    default: { // blanks around a number
        return QString(below(4), ' ') + QString::number(below(100000) / 100.0) +
               QString(below(3), ' ');
    }
    }
}

} // namespace operator_texts
