/*
 * Checks how a Label measures and places its text: where CR, LF and CR LF break lines, which edge
 * fitToText keeps, how word wrap and FixedSize treat the rectangle, that font, caption and
 * geometry changes are measured again, where wrapping starts, and how each line is aligned.
 * Expected sizes come from QFontMetrics of the same font the label inherits from its holder.
 * Alignment is judged from a grab of the label, by the columns where each line's ink falls, which
 * InkColumns finds.
 */
#include "controls/label.h"
#include "controls/layout_row.h"

#include <QFontMetrics>
#include <QImage>
#include <QTest>
#include <algorithm>

using namespace controls;

namespace {

// The first and last columns of `image` with ink (a pixel much darker than the top-left corner's
// background) between rows `top` and `bottom`; {-1, -1} when there is none.
std::pair<int, int> InkColumns(const QImage &image, int top, int bottom)
{
    // The top-left pixel stands for the background, so the scanned band must leave that corner
    // uninked.
    const int background = qGray(image.pixel(0, 0));
    int first = -1, last = -1;
    for (int x = 0; x < image.width(); ++x) {
        for (int y = top; y <= bottom; ++y) {
            // Only pixels more than 100 grey levels darker than the background count, so this
            // finds dark text on a light face and nothing lighter.
            if (background - qGray(image.pixel(x, y)) > 100) {
                if (first < 0)
                    first = x;
                last = x;
                // One inked pixel marks its column, so the scan moves on to the next column.
                break;
            }
        }
    }
    return {first, last};
}

} // namespace

class LabelTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void sizesToItsText_data();
    void sizesToItsText();
    void keepsTheTextAsSet();
    void refitsAfterEachChange();
    void wrapsOnlyWhatDoesNotFit_data();
    void wrapsOnlyWhatDoesNotFit();
    void alignsEachLine_data();
    void alignsEachLine();
};

void LabelTest::sizesToItsText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<uint>("flags");
    // The strings that QFontMetrics measures to give the expected size, which need not be the text
    // itself: an empty text is measured as one space.
    QTest::addColumn<QStringList>("lines"); // as measured
    QTest::addColumn<bool>("keepsWidth");
    QTest::addColumn<bool>("keepsRightEdge");

    QTest::newRow("one line") << "pH = 0" << 0u << QStringList{"pH = 0"} << false << false;
    QTest::newRow("carriage return") << QStringLiteral("Ammonia\rin ppb = 12.5") << 0u
                                     << QStringList{"Ammonia", "in ppb = 12.5"} << false << false;
    QTest::newRow("line feed too")
        << QStringLiteral("a\nbb") << 0u << QStringList{"a", "bb"} << false << false;
    QTest::newRow("CR LF is one break")
        << QStringLiteral("a\r\nbb") << 0u << QStringList{"a", "bb"} << false << false;
    // LF followed by CR is two breaks with an empty line between them, unlike CR LF, which is one.
    QTest::newRow("LF CR is two") << QStringLiteral("a\n\rbb") << 0u << QStringList{"a", "", "bb"}
                                  << false << false;
    QTest::newRow("empty line between")
        << QStringLiteral("a\r\rbb") << 0u << QStringList{"a", "", "bb"} << false << false;
    QTest::newRow("trailing break")
        << QStringLiteral("pH = 7\r") << 0u << QStringList{"pH = 7", ""} << false << false;
    QTest::newRow("trailing blank counts")
        << "revaluation " << 0u << QStringList{"revaluation "} << false << false;
    // An empty text still takes one line's height and a space's width.
    QTest::newRow("empty is one blank") << "" << 0u << QStringList{" "} << false << false;
    // A right-aligned label keeps its right edge when it fits, so it grows or shrinks to the left.
    QTest::newRow("right-aligned")
        << "pH" << uint(AlignRight) << QStringList{"pH"} << false << true;
}

void LabelTest::sizesToItsText()
{
    QFETCH(QString, text);
    QFETCH(uint, flags);
    QFETCH(QStringList, lines);
    QFETCH(bool, keepsRightEdge);

    QWidget holder;
    // The font is set on the holder, and the label inherits it, so the metrics below measure
    // exactly what the label draws.
    QFont font(QStringLiteral("Times New Roman"));
    font.setPixelSize(17);
    font.setBold(true);
    holder.setFont(font);
    Label label(text, flags, &holder);
    // The starting width and height are overwritten by fitToText, and only one edge of the
    // rectangle is kept.
    label.setGeometry(100, 20, 80, 5);
    label.fitToText();

    const QFontMetrics metrics(font);
    int widest = 0;
    for (const QString &line : lines)
        widest = std::max(widest, metrics.horizontalAdvance(line));
    // Width is the widest line's advance and height is the line count times one line's height:
    // "a\r\rbb" gives the advance of "bb" and three line heights.
    QCOMPARE(label.size(), QSize(widest, int(lines.size()) * metrics.height()));
    QCOMPARE(label.y(), 20);
    if (keepsRightEdge)
        QCOMPARE(label.geometry().right(), 100 + 80 - 1);
    else
        QCOMPARE(label.x(), 100);
}

void LabelTest::keepsTheTextAsSet()
{
    QWidget holder;
    Label label(QString(), 0, &holder);
    const QString caption = QStringLiteral("Chloride\rin ppb =   100.0");
    label.setCaption(caption);
    QCOMPARE(label.text(), caption);
    QCOMPARE(label.lines(), (QStringList{"Chloride", "in ppb =   100.0"}));
    // setCaption refits on its own, with no fitToText call: two lines give twice the line height.
    QCOMPARE(label.height(), 2 * label.fontMetrics().height());

    // Word wrap keeps the width and grows downwards; a fixed label keeps its rectangle.
    Label wrapped(QStringLiteral("one two one two one two"), WordWrap, &holder);
    // Two pixels more than "one two" fits a pair but not a third word, so six words make three
    // lines.
    wrapped.setGeometry(0, 0,
                        wrapped.fontMetrics().horizontalAdvance(QStringLiteral("one two")) + 2, 5);
    wrapped.fitToText();
    QCOMPARE(wrapped.lines().size(), 3);
    QCOMPARE(wrapped.height(), 3 * wrapped.fontMetrics().height());
    QCOMPARE(wrapped.width(),
             wrapped.fontMetrics().horizontalAdvance(QStringLiteral("one two")) + 2);

    Label fixed(QStringLiteral("a long text in a small box"), FixedSize, &holder);
    fixed.setGeometry(5, 6, 20, 7);
    fixed.setCaption(QStringLiteral("another long text"));
    // With FixedSize, a new caption leaves the rectangle exactly as it was set.
    QCOMPARE(fixed.geometry(), QRect(5, 6, 20, 7));
}

// A label remembers its last measurement; every change that alters the size must still show.
void LabelTest::refitsAfterEachChange()
{
    QWidget holder;
    Label label(QStringLiteral("H = 0.00001"), 0, &holder);
    label.fitToText();
    auto expected = [&label](const QString &text) {
        const QFontMetrics metrics(label.font());
        return QSize(metrics.horizontalAdvance(text), metrics.height());
    };
    QCOMPARE(label.size(), expected(QStringLiteral("H = 0.00001")));

    QFont bigger = label.font();
    bigger.setPixelSize(31);
    // expected() reads label.font() when it is called, so this compares against the 31-pixel font;
    // setFont alone must refit.
    label.setFont(bigger);
    QCOMPARE(label.size(), expected(QStringLiteral("H = 0.00001")));

    label.setCaption(QStringLiteral("H = 1.00000"));
    // Going back to the earlier text must give that text's size at the current font, even though
    // the same text was measured before.
    label.setCaption(QStringLiteral("H = 0.00001"));
    QCOMPARE(label.size(), expected(QStringLiteral("H = 0.00001")));

    // Moving or squeezing it by hand and fitting again restores the same size.
    label.setGeometry(3, 4, 1, 1);
    // Fitting keeps the top-left corner (3, 4) and replaces the 1×1 size with the text's.
    label.fitToText();
    QCOMPARE(label.geometry(), QRect(QPoint(3, 4), expected(QStringLiteral("H = 0.00001"))));

    // A wrapped label measured at one width is measured again at another.
    Label wrapped(QStringLiteral("one two one two"), WordWrap, &holder);
    const int pair = wrapped.fontMetrics().horizontalAdvance(QStringLiteral("one two"));
    wrapped.setGeometry(0, 0, pair + 2, 5);
    wrapped.fitToText();
    QCOMPARE(wrapped.height(), 2 * wrapped.fontMetrics().height());
    // This width holds both pairs and the space between them, so a fresh measurement must collapse
    // the text to one line.
    wrapped.setGeometry(0, 0, 2 * pair + 40, 5);
    wrapped.fitToText();
    QCOMPARE(wrapped.height(), wrapped.fontMetrics().height());
}

void LabelTest::wrapsOnlyWhatDoesNotFit_data()
{
    QTest::addColumn<QString>("text");
    // A spare of -1 makes the label one pixel narrower than "ppb ppb", so each word stands alone
    // and the text takes four lines.
    QTest::addColumn<int>("spare"); // the label's width less that of "ppb ppb"
    QTest::addColumn<int>("lines");
    QTest::newRow("two pairs, exact fit") << "ppb ppb ppb ppb" << 0 << 2;
    QTest::newRow("two pairs, a pixel to spare") << "ppb ppb ppb ppb" << 1 << 2;
    QTest::newRow("two pairs, a pixel short") << "ppb ppb ppb ppb" << -1 << 4;
    QTest::newRow("one pair, exact fit") << "ppb ppb" << 0 << 1;
}

// A line exactly as wide as the label fits it.
void LabelTest::wrapsOnlyWhatDoesNotFit()
{
    QFETCH(QString, text);
    QFETCH(int, spare);
    QFETCH(int, lines);

    QWidget holder;
    Label label(text, WordWrap, &holder);
    const QFontMetrics metrics = label.fontMetrics();
    const int width = metrics.horizontalAdvance(QStringLiteral("ppb ppb")) + spare;
    label.setGeometry(10, 10, width, 5);
    label.fitToText();
    // Word wrap never changes the width it was given; only the height follows the number of lines.
    QCOMPARE(label.width(), width);
    QCOMPARE(label.height(), lines * metrics.height());
}

void LabelTest::alignsEachLine_data()
{
    QTest::addColumn<uint>("flags");
    // With 0 the label starts one pixel wide and fitToText sets the width from the widest line.
    QTest::addColumn<int>("width"); // 0: sized to its text
    QTest::addColumn<QString>("where");
    // Sized to its text, the narrow "pH" must still be centred within the width set by
    // "conductivity".
    QTest::newRow("centred in a fixed width") << uint(AlignCenter | FixedSize) << 200 << "centre";
    QTest::newRow("centred, sized to its text") << uint(AlignCenter) << 0 << "centre";
    QTest::newRow("right-aligned in a fixed width")
        << uint(AlignRight | FixedSize) << 200 << "right";
    QTest::newRow("left-aligned in a fixed width") << uint(FixedSize) << 200 << "left";
}

// Each line of a two-line caption is placed on its own, judged by where its ink lands.
void LabelTest::alignsEachLine()
{
    QFETCH(uint, flags);
    QFETCH(int, width);
    QFETCH(QString, where);

    QWidget holder;
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(17);
    holder.setFont(font);
    // Two lines of very different widths, so aligning the block as a whole would look different
    // from aligning each line.
    Label label(QStringLiteral("pH\rconductivity"), flags, &holder);
    const int lineHeight = label.fontMetrics().height();
    // The height holds both lines, so each line's band lies inside the grab.
    label.setGeometry(0, 0, width > 0 ? width : 1, 2 * lineHeight);
    label.fitToText();
    const QImage image = label.grab().toImage();
    // The grab must have one column per logical pixel for the ink columns to be compared with the
    // label's width.
    QCOMPARE(image.width(), label.width());

    const int tolerance = 3; // a glyph's ink starts or ends a pixel or two inside its advance
    for (int line = 0; line < 2; ++line) {
        const auto [first, last] =
            InkColumns(image, line * lineHeight, (line + 1) * lineHeight - 1);
        const QString seen = QStringLiteral("line %1: ink from %2 to %3 in a width of %4")
                                 .arg(line + 1)
                                 .arg(first)
                                 .arg(last)
                                 .arg(label.width());
        QVERIFY2(first >= 0, qPrintable(seen));
        if (where == "centre")
            QVERIFY2(qAbs(first + last + 1 - label.width()) <= 2 * tolerance, qPrintable(seen));
        else if (where == "right")
            QVERIFY2(label.width() - 1 - last <= tolerance, qPrintable(seen));
        else
            QVERIFY2(first <= tolerance, qPrintable(seen));
    }
}

// QTEST_MAIN builds the application and runs the slots in the order they are declared.
QTEST_MAIN(LabelTest)
#include "label_test.moc"
