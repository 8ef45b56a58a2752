// Writes an SVG picture again with each <text> element replaced by the outlines of its glyphs.
//   outline_text IN.svg OUT.svg
// Text in a picture is drawn through the same font engines and glyph caches as the windows' own
// captions, so the same picture came out a few pixels different depending on which fonts the
// program had loaded before. As outlines it is drawn as any other shape, the same every time.
// Handles what the pictures use: x, y, font-family, font-weight, font-style, font-size, fill and
// text-anchor, on the text or inherited from its groups; no transforms, no tspans.
#include <QFile>
#include <QFont>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainterPath>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <cstdio>
#include <vector>

namespace {

// The text properties a group hands on to the text inside it.
const char *const kInherited[] = {"font-family", "font-weight", "font-style",
                                  "font-size",   "fill",        "text-anchor"};

using Properties = std::vector<std::pair<QString, QString>>;

QString Lookup(const Properties &properties, const QString &name, const QString &fallback = {})
{
    for (auto it = properties.rbegin(); it != properties.rend(); ++it)
        if (it->first == name)
            return it->second;
    return fallback;
}

QString Number(double v)
{
    QString text = QString::number(v, 'f', 3);
    while (text.endsWith(QLatin1Char('0')))
        text.chop(1);
    if (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    return text == QLatin1String("-0") ? QStringLiteral("0") : text;
}

QString PathData(const QPainterPath &path)
{
    QStringList parts;
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        if (e.isMoveTo()) {
            parts << QStringLiteral("M%1 %2").arg(Number(e.x), Number(e.y));
        } else if (e.isLineTo()) {
            parts << QStringLiteral("L%1 %2").arg(Number(e.x), Number(e.y));
        } else if (e.isCurveTo()) {
            const QPainterPath::Element c2 = path.elementAt(i + 1), end = path.elementAt(i + 2);
            parts << QStringLiteral("C%1 %2 %3 %4 %5 %6")
                         .arg(Number(e.x), Number(e.y), Number(c2.x), Number(c2.y), Number(end.x),
                              Number(end.y));
            i += 2;
        }
    }
    return parts.join(QLatin1Char(' ')) + QLatin1Char('Z');
}

// The outlines of `text` with its baseline starting at (x, y), laid out with the font's design
// metrics (a large unhinted size, scaled down), anchored as SVG anchors text.
QPainterPath Outline(const Properties &p, double x, double y, const QString &text, QString *error)
{
    constexpr int kDesignSize = 1000;
    QString family = Lookup(p, QStringLiteral("font-family"));
    family.remove(QLatin1Char('\'')).remove(QLatin1Char('"'));
    QFont font(family);
    font.setPixelSize(kDesignSize);
    font.setHintingPreference(QFont::PreferNoHinting);
    font.setKerning(true);
    const QString weight = Lookup(p, QStringLiteral("font-weight"), QStringLiteral("normal"));
    font.setBold(weight == QLatin1String("bold") || weight.toInt() >= 600);
    font.setItalic(Lookup(p, QStringLiteral("font-style")) == QLatin1String("italic"));
    if (QFontInfo(font).family() != family)
        *error =
            QStringLiteral("font \"%1\" resolves to \"%2\"").arg(family, QFontInfo(font).family());

    bool ok = false;
    const double size = Lookup(p, QStringLiteral("font-size"), QStringLiteral("12")).toDouble(&ok);
    if (!ok || size <= 0)
        *error = QStringLiteral("bad font-size");
    const double scale = size / kDesignSize;

    QPainterPath path;
    path.addText(0, 0, font, text);
    const double advance = QFontMetricsF(font).horizontalAdvance(text);
    const QString anchor = Lookup(p, QStringLiteral("text-anchor"), QStringLiteral("start"));
    const double shift = anchor == QLatin1String("middle") ? advance / 2
                         : anchor == QLatin1String("end")  ? advance
                                                           : 0;
    QTransform place;
    place.translate(x, y);
    place.scale(scale, scale);
    place.translate(-shift, 0);
    return place.map(path);
}

bool Convert(QXmlStreamReader &in, QXmlStreamWriter &out, QString *error)
{
    std::vector<Properties> stack{{}};
    while (!in.atEnd()) {
        in.readNext();
        if (in.isStartElement() && in.qualifiedName() == QLatin1String("text")) {
            Properties p = stack.back();
            for (const QXmlStreamAttribute &a : in.attributes())
                p.emplace_back(a.qualifiedName().toString(), a.value().toString());
            const QXmlStreamAttributes own = in.attributes();
            const double x = own.value(QLatin1String("x")).toDouble();
            const double y = own.value(QLatin1String("y")).toDouble();
            const QString text = in.readElementText(QXmlStreamReader::ErrorOnUnexpectedElement);
            const QPainterPath path = Outline(p, x, y, text, error);
            if (!error->isEmpty())
                return false;
            out.writeComment(QStringLiteral(" ") + text + QStringLiteral(" "));
            out.writeStartElement(QStringLiteral("path"));
            if (own.hasAttribute(QLatin1String("fill")))
                out.writeAttribute(QStringLiteral("fill"),
                                   own.value(QLatin1String("fill")).toString());
            out.writeAttribute(QStringLiteral("d"), PathData(path));
            out.writeEndElement();
        } else if (in.isStartElement()) {
            out.writeStartElement(in.qualifiedName().toString());
            Properties p = stack.back();
            for (const QXmlStreamAttribute &a : in.attributes()) {
                const QString name = a.qualifiedName().toString();
                bool textProperty = false;
                for (const char *inherited : kInherited)
                    textProperty = textProperty || name == QLatin1String(inherited);
                if (textProperty)
                    p.emplace_back(name, a.value().toString());
                // Font properties have nothing left to style; fill still colours the paths.
                if (!textProperty || name == QLatin1String("fill"))
                    out.writeAttribute(a);
            }
            stack.push_back(std::move(p));
        } else if (in.isEndElement()) {
            out.writeEndElement();
            stack.pop_back();
        } else if (in.isCharacters()) {
            out.writeCharacters(in.text().toString());
        } else if (in.isComment()) {
            out.writeComment(in.text().toString());
        }
    }
    if (in.hasError())
        *error = in.errorString();
    return error->isEmpty();
}

} // namespace

int main(int argc, char *argv[])
{
    // Run during the build, where there may be no display: fonts need no screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: outline_text IN.svg OUT.svg\n");
        return 2;
    }
    QFile source(QString::fromLocal8Bit(argv[1]));
    QFile target(QString::fromLocal8Bit(argv[2]));
    if (!source.open(QIODevice::ReadOnly) || !target.open(QIODevice::WriteOnly)) {
        std::fprintf(stderr, "outline_text: cannot open %s or %s\n", argv[1], argv[2]);
        return 1;
    }
    QXmlStreamReader in(&source);
    in.setNamespaceProcessing(false); // xmlns passes through as a plain attribute
    QXmlStreamWriter out(&target);
    QString error;
    if (!Convert(in, out, &error)) {
        std::fprintf(stderr, "outline_text: %s: %s\n", argv[1], qPrintable(error));
        target.remove();
        return 1;
    }
    return 0;
}
