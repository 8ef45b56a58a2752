// A monkey operator: thousands of random actions across every window from the main window on,
// with a seeded random generator (printed; MONKEY_SEED sets it, MONKEY_ACTIONS the count). It types
// any text into any box, presses Save, New, Run, Help, Esc and the window buttons, and answers
// every message and fault box. After every action it checks that the program is alive, that no
// handler kept the event loop for longer than a bound (a hang detector, not a speed test), that
// every caption written in this opening shows its saved value, and that a saved value changed only
// through its own Save or New, or through the Run that may change it.

#include "calculators/Unit3.h"
#include "calculators/Unit4.h"
#include "calculators/Unit5.h"
#include "calculators/Unit6.h"
#include "calculators/calculator_state.h"
#include "core/fpu_fault.h"
#include "core/number_text.h"
#include "core/quantities.h"
#include "shell/Unit1.h"
#include "shell/start_up.h"
#include "tests/operator_texts.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <random>
#include <thread>

using core::extended;

namespace {

// Selects which rule a Save is checked against. PH clamps above 14 and below a per-field low
// limit. Concentration and Conductivity turn anything not at least 0 (NaN included) into 0. Only
// Concentration also has a molar slot that must follow the saved ppb.
enum class Kind
{
    Concentration,
    Conductivity,
    PH
};

// One input box of a calculator window, with its Save and New buttons, its caption label and the
// record slots a press of those buttons may change.
struct Field
{
    const char *window; // class name
    const char *edit, *save, *reset, *caption;
    Kind kind;
    // Points straight into one of the four global state records, so every check reads the live
    // record.
    extended *value;
    // Save may change these slots together with value. Any other slot changing on that press
    // fails.
    extended *derived = nullptr;  // molar slot, or [H+]
    extended *derived2 = nullptr; // [OH−]
    const char *prefix = "";
    // What New must leave in the box. It is empty for most fields and "0" for some.
    const char *resetText = "";
    // Passed to core::PpbToMolar to get the expected molar slot. It stays 0 for fields without
    // one.
    extended reciprocalMass = 0;
    // For PH only: a saved value below lowLimit is stored as lowValue, and lowMessage must be the
    // single box shown. For example, 6.5 saved in TConductivity_before is below 7, so 7 is stored.
    extended lowLimit = 0, lowValue = 0;
    const char *lowMessage = "";
};

// What Run may change in each calculator's record.
struct RunEffect
{
    const char *window;
    // Every slot Run may change. Any slot outside this list that differs after Run fails the test.
    std::vector<extended *> results;
    extended *shown; // the slot the result box shows
    // Width and decimals for core::FormatFixed, used to build the text the result box must show.
    int resultWidth, resultDecimals;
};

using namespace calculators;

// One entry per checked box. The window, edit, button and caption strings are object names that
// attach and actInCalculator look up with findChild.
std::vector<Field> Fields()
{
    auto &cb = ConductivityBeforeState;
    auto &ca = ConductivityAfterState;
    auto &pb = PhBeforeState;
    auto &pa = PhAfterState;
    // TConductivity_after's pH uses low limit 6 and low value 0. Saving 5 there stores 0 and
    // expects the "impossible" message.
    return {
        {"TConductivity_before", "Edit1", "Button1", "Button2", "Label10", Kind::PH, &cb.pH,
         &cb.hydrogen, &cb.hydroxide, "pH = ", "", 0, 7, 7,
         "You inputted pH <7. Please, repeat again"},
        {"TConductivity_before", "Edit2", "Button3", "Button4", "Label7", Kind::Concentration,
         &cb.ammoniaPpb, &cb.ammoniaMolar, nullptr, "Ammonia\rin ppb = ", "",
         core::kReciprocalMassAmmonia},
        {"TConductivity_before", "Edit3", "Button5", "Button6", "Label8", Kind::Concentration,
         &cb.sodiumPpb, &cb.sodiumMolar, nullptr, "Sodium\rin ppb = ", "",
         core::kReciprocalMassSodium},
        {"TConductivity_before", "Edit4", "Button7", "Button8", "Label9", Kind::Concentration,
         &cb.chloridePpb, &cb.chlorideMolar, nullptr, "Chloride\rin ppb = ", "",
         core::kReciprocalMassChloride},
        {"TConductivity_after", "Edit1", "Button1", "Button2", "Label10", Kind::PH, &ca.pH,
         &ca.hydrogen, &ca.hydroxide, "pH = ", "", 0, 6, 0,
         "At this calculation less than 6 pH is impossible. About details check in HELP"},
        {"TConductivity_after", "Edit4", "Button7", "Button8", "Label9", Kind::Concentration,
         &ca.chloridePpb, &ca.chlorideMolar, nullptr, "Chloride\rin ppb = ", "0",
         core::kReciprocalMassChloride},
        {"TpH_before", "Edit4", "Button7", "Button8", "Label9", Kind::Concentration, &pb.ammoniaPpb,
         &pb.ammoniaMolar, nullptr, "Ammonia\rin ppb = ", "", core::kReciprocalMassAmmonia},
        {"TpH_after", "Edit1", "Button1", "Button2", "Label10", Kind::Conductivity,
         &pa.conductivity, nullptr, nullptr, "K =\rin mkSm/cm = ", "0"},
        {"TpH_after", "Edit4", "Button7", "Button8", "Label9", Kind::Concentration, &pa.chloridePpb,
         &pa.chlorideMolar, nullptr, "Chloride\rin ppb = ", "0", core::kReciprocalMassChloride},
    };
}

// One entry per calculator, listing what its Run (BitBtn1) may write and which slot Edit6 must
// then show.
std::vector<RunEffect> RunEffects()
{
    auto &pb = PhBeforeState;
    auto &pa = PhAfterState;
    // TpH_after's K and chloride are listed so the generic loop lets them through. The click
    // handler in attach then holds them to their own stricter rules.
    return {
        {"TConductivity_before",
         {&ConductivityBeforeState.conductivity},
         &ConductivityBeforeState.conductivity,
         5,
         4},
        {"TConductivity_after",
         {&ConductivityAfterState.conductivity},
         &ConductivityAfterState.conductivity,
         5,
         4},
        {"TpH_before", {&pb.iterate, &pb.previousIterate, &pb.pH}, &pb.pH, 2, 5},
        // The chloride cuts and the pure-water K are checked on their own below.
        {"TpH_after",
         {&pa.iterate, &pa.previousIterate, &pa.pH, &pa.chloridePpb, &pa.chlorideMolar,
          &pa.conductivity},
         &pa.pH,
         2,
         5},
    };
}

// Every slot of the four records, compared by their ten significant bytes.
std::vector<extended *> AllSlots()
{
    // Each record counts as sizeof record / sizeof(extended) consecutive extended slots, in member
    // order. An index into this vector is the "slot %1" that failure messages print.
    std::vector<extended *> all;
    auto add = [&](auto &record) {
        auto *first = reinterpret_cast<extended *>(&record);
        for (std::size_t i = 0; i < sizeof record / sizeof(extended); ++i)
            all.push_back(first + i);
    };
    add(ConductivityBeforeState);
    add(ConductivityAfterState);
    add(PhBeforeState);
    add(PhAfterState);
    return all;
}

// Compares the ten bytes bitwise, so +0 and −0 count as different and a NaN matches its own bit
// pattern. With ==, neither would hold.
bool Same(extended a, extended b)
{
    return std::memcmp(&a, &b, 10) == 0;
}

// The caption a field must show after a Save or New: its prefix plus the value in fixed notation.
// For PH the width and decimals differ and a trailing '\r' is added.
QString Caption(const Field &f, extended value)
{
    if (f.kind == Kind::PH)
        return QString::fromUtf8(f.prefix) +
               QString::fromStdString(core::FormatFixed(value, 2, 3)) + QChar(u'\r');
    return QString::fromUtf8(f.prefix) + QString::fromStdString(core::FormatFixed(value, 7, 1));
}

// The calculator a window is, by the single instance its class records while it is open.
QString CalculatorName(const QWidget *window)
{
    // Yields an empty name for a null window or any window that is not one of the four calculator
    // instances. Step uses that empty name to tell calculators from other windows.
    if (!window)
        return {};
    if (window == Conductivity_before)
        return QStringLiteral("TConductivity_before");
    if (window == Conductivity_after)
        return QStringLiteral("TConductivity_after");
    if (window == pH_before)
        return QStringLiteral("TpH_before");
    if (window == pH_after)
        return QStringLiteral("TpH_after");
    return {};
}

// Types text as key events, one per character: what a keyboard delivers (the box itself drops
// what it does not take, such as control characters).
void TypeText(QWidget *target, const QString &text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A high surrogate with a following unit is sent together with it, so a character outside
        // the basic plane arrives as one event. For "a😀", i=0 sends "a", then i=1 takes two units
        // and i becomes 2, ending the loop.
        const qsizetype n = text[i].isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        const QString one = text.mid(i, n);
        i += n - 1;
        // The key code is Key_unknown, so the box goes only by the event's text.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, one);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, one);
        // sendEvent delivers at once, so the box holds the text before TypeText returns.
        QApplication::sendEvent(target, &press);
        QApplication::sendEvent(target, &release);
    }
}

// The only texts a Critical box may show. Answer fails on any other, and Run counts a fault when
// the last box shown is one of these.
const QStringList kFaultTexts = {"Invalid floating point operation.",
                                 "Floating point division by zero.", "Floating point overflow."};

// Falls back when the variable is unset or not an unsigned number. MONKEY_ACTIONS=abc gives 2000,
// while MONKEY_ACTIONS=0 makes the first step wind down at once.
std::uint64_t EnvNumber(const char *name, std::uint64_t fallback)
{
    const QByteArray v = qgetenv(name);
    bool ok = false;
    const std::uint64_t n = v.toULongLong(&ok);
    return ok ? n : fallback;
}

} // namespace

// Drives the program from a self-rearming zero-delay step. Each step does one action, then
// buttons' pressed/clicked hooks judge every press, and checkQuiet judges the state between
// presses.
class Monkey : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void playsTheOperator();

private:
    void step();
    void act(QWidget *modal);
    void actInCalculator(QDialog *window);
    void actInMainWindow();
    void actInOtherWindow(QWidget *window);
    void answer(QMessageBox *box);
    void windDown(QWidget *modal);
    void attach(QDialog *window);
    void checkQuiet(QWidget *modal);
    void fail(const QString &why);
    void note(const QString &what);
    // Uniform in [0, n−1], so n must be at least 1. Every calculator in Fields() has at least one
    // field.
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
    bool chance(double p) { return std::uniform_real_distribution<double>(0, 1)(rng_) < p; }

    std::vector<Field> fields_;
    std::vector<RunEffect> runs_;
    // Every record slot in AllSlots order. known_ and the per-press snapshots use the same
    // indices.
    std::vector<extended *> slots_;
    // Refreshed after every judged Save, New and Run. checkQuiet compares against it.
    std::vector<extended> known_; // the records as the last check left them
    std::mt19937_64 rng_;
    std::uint64_t seed_ = 0, target_ = 0, boxesAnswered_ = 0, saves_ = 0, runsDone_ = 0,
                  opened_ = 0, faults_ = 0;
    // Atomic because the watchdog thread reads it for its abort message.
    std::atomic<std::uint64_t> actions_{0};
    std::unique_ptr<TForm1> main_;
    // Becomes null when its dialog is destroyed. Step attaches again whenever a calculator other
    // than this one is modal.
    QPointer<QDialog> attached_;
    // Taken in attach. A caption may legitimately keep this text until its first Save or New.
    QMap<QString, QString> design_; // caption name → text at opening, for the attached window
    // Filled by answer. Cleared on each pressed signal, so a clicked handler sees only the boxes
    // its own press caused.
    QStringList boxTexts_;          // boxes answered since the last press
    std::deque<QString> lastActions_;
    QEventLoop *loop_ = nullptr;
    // Run with an empty K box takes pure water's K and leaves the K caption as it was.
    bool kFromRun_ = false;
    // finished_ is set by fail or by reaching the action target and makes step wind down. stopped_
    // is set once nothing is modal, ending all steps.
    bool finished_ = false, stopped_ = false;
    // Holds only the first failure. It is reported by QFAIL after the loop ends.
    QString failure_;

    // The hang detector: a watchdog thread that stops the run when the event loop has not come
    // back to the monkey for longer than the bound.
    std::atomic<std::int64_t> heartbeat_{0};
    std::atomic<bool> watching_{false};
    QElapsedTimer clock_;
    // lastStep_ of 0 means no step has finished yet, so the first gap is neither measured nor
    // bounded.
    std::int64_t lastStep_ = 0, longestGap_ = 0;
    QString longestAfter_;
    std::int64_t boundMs_ = 0;
};

void Monkey::initTestCase()
{
    // Runs before any window exists, ahead of the test function.
    StartUp();
}

void Monkey::note(const QString &what)
{
    // Keeps only the latest 25 actions, the trail a failure message prints.
    lastActions_.push_back(what);
    if (lastActions_.size() > 25)
        lastActions_.pop_front();
}

void Monkey::fail(const QString &why)
{
    // Later failures are ignored, so the report and trail point at the first. Fail does not stop
    // anything itself: setting finished_ makes the following steps wind down.
    if (!failure_.isEmpty())
        return;
    QString trail;
    for (const QString &a : lastActions_)
        trail += QStringLiteral("\n    ") + a;
    failure_ = QStringLiteral("after action %1 (seed %2): %3\n  last actions:%4")
                   .arg(actions_.load())
                   .arg(seed_)
                   .arg(why, trail);
    finished_ = true;
}

// Hooks every Save, New and Run of a calculator window. Pressed snapshots the box text and all
// slots; clicked then judges the result. This works because click() emits pressed before clicked,
// and the window's own handler, connected earlier, has already run by then.
void Monkey::attach(QDialog *window)
{
    attached_ = window;
    design_.clear();
    ++opened_;
    const QString cls = CalculatorName(window);
    for (const Field &f : fields_) {
        if (cls != QLatin1String(f.window))
            continue;
        // Assumes every caption in Fields() exists in its window.
        design_[QString::fromLatin1(f.caption)] = window->findChild<QLabel *>(f.caption)->text();
        auto *edit = window->findChild<QLineEdit *>(f.edit);
        // Save and New: the text and the records as the press found them, judged after the
        // handler (connected before this, so it has run when `clicked` reaches here).
        for (const char *name : {f.save, f.reset}) {
            auto *button = window->findChild<QAbstractButton *>(name);
            const bool isSave = name == f.save;
            // Shared between the two lambdas, which capture by value, so clicked sees what pressed
            // stored.
            auto before = std::make_shared<std::pair<QString, std::vector<extended>>>();
            connect(button, &QAbstractButton::pressed, this, [=, this] {
                *before = {edit->text(), {}};
                for (extended *s : slots_)
                    before->second.push_back(*s);
                // Boxes from here until clicked are the ones this press raised.
                boxTexts_.clear();
            });
            connect(button, &QAbstractButton::clicked, this, [=, this] {
                ++saves_;
                const Field &field = f;
                auto *caption = window->findChild<QLabel *>(field.caption);
                const QString typed = before->first;
                bool changeAllowed = true;
                if (isSave) {
                    // Reads the typed text as the handler would, trimmed and as UTF-8, to learn
                    // what Save must have done.
                    const QByteArray text = typed.trimmed().toUtf8();
                    core::ReadResult read;
                    bool fault = false;
                    try {
                        read = core::ReadNumber(std::string_view(text.constData(), text.size()));
                    } catch (const core::FloatingPointFault &) {
                        fault = true;
                    }
                    // An overflowing text must show exactly the overflow box and change nothing.
                    if (fault) {
                        ++faults_;
                        if (boxTexts_ != QStringList{QStringLiteral("Floating point overflow.")})
                            fail("a Save of an overflowing text showed " + boxTexts_.join('|'));
                        changeAllowed = false;
                    } else if (!text.isEmpty() && read.errorPosition != 0) {
                        if (boxTexts_.size() != 1 || !boxTexts_[0].contains("it is not a number"))
                            fail("a Save of \"" + typed +
                                 "\" was not refused: " + boxTexts_.join('|'));
                        if (edit->text() != typed)
                            fail("a refused Save changed its box");
                        changeAllowed = false;
                    } else {
                        // Builds the value and boxes Save must produce. For example, "15" in a PH
                        // field is stored as 14 with the "> 14" box.
                        extended expected = read.value;
                        QStringList boxes;
                        if (field.kind == Kind::PH) {
                            if (expected > 14) {
                                expected = 14;
                                boxes
                                    << QStringLiteral("You inputted pH > 14. Please, repeat again");
                            } else if (expected < field.lowLimit) {
                                expected = field.lowValue;
                                boxes << QString::fromUtf8(field.lowMessage);
                            }
                        } else if (!(expected >= 0)) {
                            expected = 0;
                            if (edit->text() != QLatin1String("0"))
                                fail("a negative save did not write 0 into its box");
                        }
                        if (boxTexts_ != boxes)
                            fail("Save of \"" + typed + "\" showed " + boxTexts_.join('|'));
                        // Bitwise, so storing −0 where +0 is expected fails.
                        if (!Same(*field.value, expected))
                            fail(QStringLiteral("Save of \"%1\" stored %2, not %3")
                                     .arg(typed,
                                          QString::fromStdString(
                                              core::FormatFixed(*field.value, 1, 25)),
                                          QString::fromStdString(
                                              core::FormatFixed(expected, 1, 25))));
                    }
                } else {
                    // New must show no box, put resetText into its box and store +0; signbit
                    // rejects −0.
                    if (!boxTexts_.isEmpty())
                        fail("New showed " + boxTexts_.join('|'));
                    if (edit->text() != QLatin1String(field.resetText) || *field.value != 0 ||
                        std::signbit(*field.value))
                        fail("New did not reset its field");
                }
                // Caption and molar slot are judged only when the value could change. A refused or
                // faulting Save is covered by the loop below, which then allows no slot to change.
                if (changeAllowed) {
                    if (caption->text() != Caption(field, *field.value))
                        fail("caption \"" + caption->text() + "\" does not show the saved value");
                    if (field.kind == Kind::Concentration &&
                        !Same(*field.derived, core::PpbToMolar(*field.value, field.reciprocalMass)))
                        fail("molar slot does not follow the saved ppb");
                }
                // Nothing but this field's own slots changed.
                for (std::size_t i = 0; i < slots_.size(); ++i) {
                    const bool own =
                        changeAllowed && (slots_[i] == field.value || slots_[i] == field.derived ||
                                          slots_[i] == field.derived2);
                    if (!own && !Same(*slots_[i], before->second[i]))
                        fail(QStringLiteral("slot %1 changed on %2 of %3")
                                 .arg(i)
                                 .arg(name, field.edit));
                }
                // A Save or New of TpH_after's K puts its caption back under the ordinary caption
                // check.
                if (changeAllowed && field.value == &PhAfterState.conductivity)
                    kFromRun_ = false;
                // The new state becomes the baseline for checkQuiet.
                for (std::size_t i = 0; i < slots_.size(); ++i)
                    known_[i] = *slots_[i];
            });
        }
    }
    for (const RunEffect &run : runs_) {
        if (cls != QLatin1String(run.window))
            continue;
        // Run is BitBtn1 and its result box is Edit6. The K box Edit1 may be missing, in which
        // case the snapshot holds an empty text.
        auto *button = window->findChild<QAbstractButton *>("BitBtn1");
        auto *result = window->findChild<QLineEdit *>("Edit6");
        auto *kBox = window->findChild<QLineEdit *>("Edit1");
        auto before = std::make_shared<std::pair<QString, std::vector<extended>>>();
        connect(button, &QAbstractButton::pressed, this, [=, this] {
            *before = {kBox ? kBox->text() : QString(), {}};
            for (extended *s : slots_)
                before->second.push_back(*s);
            boxTexts_.clear();
        });
        connect(button, &QAbstractButton::clicked, this, [=, this] {
            ++runsDone_;
            // A Run counts as faulted when the last box it raised is a fault box.
            const bool faulted = !boxTexts_.isEmpty() && kFaultTexts.contains(boxTexts_.last());
            faults_ += faulted;
            for (std::size_t i = 0; i < slots_.size(); ++i) {
                const bool own = std::find(run.results.begin(), run.results.end(), slots_[i]) !=
                                 run.results.end();
                if (!own && !Same(*slots_[i], before->second[i]))
                    fail(QStringLiteral("slot %1 changed on Run in %2").arg(i).arg(cls));
            }
            if (cls == QLatin1String("TpH_after")) {
                auto &pa = PhAfterState;
                // Indices into slots_, so the pressed snapshot can be read for K and chloride.
                const std::size_t k =
                    std::find(slots_.begin(), slots_.end(), &pa.conductivity) - slots_.begin();
                const std::size_t ppb =
                    std::find(slots_.begin(), slots_.end(), &pa.chloridePpb) - slots_.begin();
                // K changes only from an empty box, to pure water's 0.055.
                if (before->first.isEmpty() && pa.conductivity == 0.055L)
                    kFromRun_ = true;
                else if (!Same(pa.conductivity, before->second[k]))
                    fail("Run changed a saved K");
                // The chloride only by cuts, each announced, the caption following.
                const qsizetype cuts =
                    boxTexts_.count(QStringLiteral("Please, decrease concentration of Chloride, "
                                                   "because in this case Cl-ions must be less..."));
                // Each announced cut is one multiplication by 0.1L, applied to the snapshot in
                // order. For 1000 ppb and two cut boxes the slot must equal 1000*0.1L*0.1L bit for
                // bit.
                extended expectedPpb = before->second[ppb];
                for (qsizetype c = 0; c < cuts; ++c)
                    expectedPpb = expectedPpb * 0.1L;
                if (!Same(pa.chloridePpb, expectedPpb))
                    fail("the chloride changed otherwise than by its announced cuts");
                const auto chloride =
                    std::find_if(fields_.begin(), fields_.end(),
                                 [&](const Field &f) { return f.value == &pa.chloridePpb; });
                // The TpH_after chloride entry is always in fields_, so the iterator can be
                // dereferenced.
                if (cuts > 0 && window->findChild<QLabel *>("Label9")->text() !=
                                    Caption(*chloride, pa.chloridePpb))
                    fail("the cut chloride's caption does not show it");
            }
            // Only the last box counts, so a "No pH fits" followed by any other box is not treated
            // as no fit.
            const bool noFit = boxTexts_.size() > 0 && boxTexts_.last().startsWith("No pH fits");
            // The result box shows the record's result, or is cleared when no pH fits.
            if (noFit && !result->text().isEmpty())
                fail("no pH fits, yet the result box shows " + result->text());
            // After a fault or a no-fit Run, the result text is not compared with the record.
            if (!faulted && !noFit &&
                result->text() != QString::fromStdString(core::FormatFixed(
                                      *run.shown, run.resultWidth, run.resultDecimals)))
                fail("the result box \"" + result->text() + "\" does not show the record's result");
            for (std::size_t i = 0; i < slots_.size(); ++i)
                known_[i] = *slots_[i];
        });
    }
}

// Between presses nothing may change any record, and every caption is either as designed or
// shows its saved value.
void Monkey::checkQuiet(QWidget *modal)
{
    // Any slot that differs from the last judged press changed outside Save, New or Run, for
    // example on a key or while closing.
    for (std::size_t i = 0; i < slots_.size(); ++i) {
        if (!Same(*slots_[i], known_[i]))
            fail(QStringLiteral("slot %1 changed without a press").arg(i));
    }
    auto *window = qobject_cast<QDialog *>(modal);
    // Captions are judged only while the attached calculator is the modal window.
    if (!window || window != attached_)
        return;
    const QString cls = CalculatorName(window);
    for (const Field &f : fields_) {
        if (cls != QLatin1String(f.window))
            continue;
        const QString text = window->findChild<QLabel *>(f.caption)->text();
        if (kFromRun_ && f.value == &PhAfterState.conductivity)
            continue;
        // A caption passes if it shows either the text it opened with or its saved value.
        if (text != design_.value(QString::fromLatin1(f.caption)) && text != Caption(f, *f.value))
            fail("caption \"" + text + "\" shows neither its design nor the saved value");
    }
}

void Monkey::answer(QMessageBox *box)
{
    const QString text = box->text();
    // Recorded before answering, so the press that raised the box finds it in its clicked handler.
    boxTexts_ << text;
    ++boxesAnswered_;
    // More than 100 boxes since the last press is taken as a handler stuck showing boxes.
    if (boxTexts_.size() > 100)
        fail("a handler keeps showing boxes: " + text);
    if (box->icon() == QMessageBox::Critical && !kFaultTexts.contains(text))
        fail("unknown fault box: " + text);
    note("answer \"" + text.left(60) + "\"");
    // Dismisses the box one of four ways at random. The last way clicks its first button when it
    // has one.
    switch (pick(4)) {
    case 0:
        QTest::keyClick(box, Qt::Key_Return);
        break;
    case 1:
        QTest::keyClick(box, Qt::Key_Escape);
        break;
    case 2:
        box->close();
        break;
    default:
        if (QAbstractButton *ok = box->buttons().value(0))
            ok->click();
        break;
    }
    // A box still showing after the chosen way is closed here, so the next step does not face the
    // same box.
    if (box->isVisible())
        box->done(0);
}

void Monkey::actInMainWindow()
{
    static const char *const buttons[] = {"SpeedButton1", "SpeedButton2", "SpeedButton3",
                                          "SpeedButton4", "SpeedButton5", "BitBtn1",
                                          "BitBtn2"};
    // SpeedButton1–4 are picked with probability 5/23 each, and the other three with 1/23 each.
    static const int weights[] = {5, 5, 5, 5, 1, 1, 1};
    const char *name =
        buttons[std::discrete_distribution<int>(std::begin(weights), std::end(weights))(rng_)];
    note(QStringLiteral("main window: %1").arg(name));
    // A click that opens a modal window blocks here in its exec. The step timer armed earlier
    // keeps firing from inside that loop.
    main_->findChild<QAbstractButton *>(name)->click();
}

void Monkey::actInOtherWindow(QWidget *window)
{
    note(QStringLiteral("%1: close").arg(window->metaObject()->className()));
    // Escape half of the time. A window still visible afterwards is closed directly.
    if (chance(0.5))
        QTest::keyClick(window, Qt::Key_Escape);
    if (window->isVisible())
        window->close();
}

void Monkey::actInCalculator(QDialog *window)
{
    const QString cls = CalculatorName(window);
    std::vector<const Field *> own;
    for (const Field &f : fields_) {
        if (cls == QLatin1String(f.window))
            own.push_back(&f);
    }
    // Picks one field of this window, then an action by a roll of 0–99. The split is 38 typing, 24
    // Save, 8 New, 14 Run, 3 Help, 9 key and 4 close.
    const Field &f = *own[pick(static_cast<int>(own.size()))];
    auto *edit = window->findChild<QLineEdit *>(f.edit);
    const int what = pick(100);
    if (what < 38) {
        const QString text = operator_texts::Random(rng_);
        note(QStringLiteral("%1 %2: type \"%3\" (%4 chars)")
                 .arg(cls, f.edit, text.left(40))
                 .arg(text.size()));
        // Texts over 200 characters always go in by setText. Shorter ones are set half of the
        // time, otherwise typed key by key, after an optional clear.
        if (text.size() > 200 || chance(0.5)) {
            edit->setText(text);
        } else {
            if (chance(0.5))
                edit->clear();
            TypeText(edit, text);
        }
    } else if (what < 62) {
        note(QStringLiteral("%1: Save %2 with \"%3\"").arg(cls, f.edit, edit->text().left(40)));
        window->findChild<QAbstractButton *>(f.save)->click();
    } else if (what < 70) {
        note(QStringLiteral("%1: New %2").arg(cls, f.edit));
        window->findChild<QAbstractButton *>(f.reset)->click();
    } else if (what < 84) {
        note(QStringLiteral("%1: Run").arg(cls));
        window->findChild<QAbstractButton *>("BitBtn1")->click();
    } else if (what < 87) {
        // Help is pressed only when BitBtn2 is labelled Help. Otherwise this roll does nothing but
        // still counts as an action.
        if (auto *help = window->findChild<QAbstractButton *>("BitBtn2");
            help && help->text() == QLatin1String("Help")) {
            note(QStringLiteral("%1: Help").arg(cls));
            help->click();
        }
    } else if (what < 96) {
        static const Qt::Key keys[] = {Qt::Key_Tab,   Qt::Key_Backtab,   Qt::Key_Return,
                                       Qt::Key_Space, Qt::Key_Backspace, Qt::Key_Delete,
                                       Qt::Key_Home,  Qt::Key_End,       Qt::Key_Enter};
        const Qt::Key key = keys[pick(std::size(keys))];
        // The key goes to the focused widget, or to the window when nothing has focus.
        QWidget *target = QApplication::focusWidget() ? QApplication::focusWidget() : window;
        note(QStringLiteral("%1: key %2 on %3").arg(cls).arg(key, 0, 16).arg(target->objectName()));
        QTest::keyClick(target, key);
    } else {
        note(QStringLiteral("%1: close").arg(cls));
        switch (pick(3)) {
        case 0:
            QTest::keyClick(window, Qt::Key_Escape);
            break;
        case 1:
            window->close();
            break;
        default:
            // Closes through the first of BitBtn2 and BitBtn3 that is present and not labelled
            // Help. If neither qualifies, nothing happens.
            for (const char *name : {"BitBtn2", "BitBtn3"}) {
                auto *b = window->findChild<QAbstractButton *>(name);
                if (b && b->text() != QLatin1String("Help")) {
                    b->click();
                    break;
                }
            }
        }
    }
}

// Undoes one modal level per step: it answers a box or closes a window. Only when nothing is modal
// does it quit the outer loop, so nested exec loops unwind before the test returns.
void Monkey::windDown(QWidget *modal)
{
    if (auto *box = qobject_cast<QMessageBox *>(modal)) {
        answer(box);
    } else if (modal) {
        note(QStringLiteral("wind down: close %1").arg(modal->metaObject()->className()));
        modal->close();
    } else {
        stopped_ = true;
        if (loop_)
            loop_->quit();
    }
}

void Monkey::step()
{
    // Set once the outer loop has been asked to quit, so no further step is armed.
    if (stopped_)
        return;
    const std::int64_t now = clock_.elapsed();
    // The gap runs from the end of the previous step to the start of this one, which is the time
    // the action's handlers held the loop.
    if (lastStep_ != 0 && now - lastStep_ > longestGap_) {
        longestGap_ = now - lastStep_;
        longestAfter_ = lastActions_.empty() ? QString() : lastActions_.back();
    }
    heartbeat_ = now;
    // An overlong gap that still returned ends in a failure and wind-down. A gap that never
    // returns is left to the watchdog.
    if (now - lastStep_ > boundMs_ && lastStep_ != 0)
        fail(QStringLiteral("the event loop was held %1 ms").arg(now - lastStep_));
    // The next step fires from whatever loop is running next: the window's, a message box's.
    QTimer::singleShot(0, this, &Monkey::step);

    QWidget *modal = QApplication::activeModalWidget();
    auto *box = qobject_cast<QMessageBox *>(modal);
    if (!main_ || !main_->isVisible())
        fail("the main window is gone");
    // Only message boxes and dialogs are expected as modal widgets.
    if (!box && modal != nullptr && !qobject_cast<QDialog *>(modal))
        fail(QStringLiteral("unexpected modal widget %1").arg(modal->metaObject()->className()));
    if (!box)
        checkQuiet(modal);

    if (finished_ || actions_ >= target_) {
        windDown(modal);
        // Wind-down steps refresh lastStep_ too, so their time also counts against the bound.
        lastStep_ = clock_.elapsed();
        return;
    }
    ++actions_;
    if (box) {
        answer(box);
    } else if (!modal) {
        actInMainWindow();
    } else {
        auto *dialog = qobject_cast<QDialog *>(modal);
        const bool calculator = !CalculatorName(modal).isEmpty();
        // A calculator reached for the first time, or in place of the attached one, is hooked
        // before acting in it.
        if (calculator && dialog != attached_)
            attach(dialog);
        if (calculator)
            actInCalculator(dialog);
        else
            actInOtherWindow(modal);
    }
    lastStep_ = clock_.elapsed();
}

void Monkey::playsTheOperator()
{
    seed_ = EnvNumber("MONKEY_SEED", 20261216);
    target_ = EnvNumber("MONKEY_ACTIONS", 2000);
    // The hang bound is given in seconds and kept in milliseconds, 30000 by default.
    boundMs_ = static_cast<std::int64_t>(EnvNumber("MONKEY_HANG_SECONDS", 30)) * 1000;
    // Printed directly: QtTest stops relaying messages after its warning limit.
    std::printf("monkey: seed %llu, %llu actions (MONKEY_SEED, MONKEY_ACTIONS to change)\n",
                static_cast<unsigned long long>(seed_), static_cast<unsigned long long>(target_));
    std::fflush(stdout);
    rng_.seed(seed_);
    fields_ = Fields();
    runs_ = RunEffects();
    slots_ = AllSlots();
    for (extended *s : slots_)
        known_.push_back(*s);

    main_ = std::make_unique<TForm1>(nullptr);
    // Set as the main window while this test owns it.
    Form1 = main_.get();
    PreloadWindows(main_.get()); // as the program does: the operator may act while it runs
    main_->show();
    QVERIFY(QTest::qWaitForWindowExposed(main_.get()));

    clock_.start();
    watching_ = true;
    // Checks every 200 ms whether heartbeat_ has gone stale. With the 30 s bound, a step at 1000
    // ms and none after causes an abort once elapsed time passes 31000 ms. A stuck handler blocks
    // step's own check, so only this thread can report it.
    std::thread watchdog([this] {
        while (watching_) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            if (clock_.elapsed() - heartbeat_ > boundMs_) {
                std::fprintf(stderr,
                             "monkey: hang, no event for %lld ms after action %llu (seed %llu)\n",
                             static_cast<long long>(clock_.elapsed() - heartbeat_),
                             static_cast<unsigned long long>(actions_.load()),
                             static_cast<unsigned long long>(seed_));
                std::abort();
            }
        }
    });
    QEventLoop loop;
    loop_ = &loop;
    QTimer::singleShot(0, this, &Monkey::step);
    // Returns only when windDown quits it, once nothing is modal.
    loop.exec();
    loop_ = nullptr;
    // Stopped and joined before the summary, so the watchdog cannot abort during teardown.
    watching_ = false;
    watchdog.join();

    std::printf(
        "monkey: %llu actions, %llu presses of Save/New, %llu runs, %llu windows opened, "
        "%llu boxes answered, %llu fault boxes; longest hold of the event loop %lld ms (after "
        "%s)\n",
        static_cast<unsigned long long>(actions_.load()), static_cast<unsigned long long>(saves_),
        static_cast<unsigned long long>(runsDone_), static_cast<unsigned long long>(opened_),
        static_cast<unsigned long long>(boxesAnswered_), static_cast<unsigned long long>(faults_),
        static_cast<long long>(longestGap_), qPrintable(longestAfter_));
    // Cleared before main_ is destroyed, so the global does not point at a deleted window.
    Form1 = nullptr;
    main_.reset();
    // The failure is reported only after the windows are torn down.
    if (!failure_.isEmpty())
        QFAIL(qPrintable(failure_));
}

// Generates main, which creates the application and runs initTestCase followed by
// playsTheOperator.
QTEST_MAIN(Monkey)
#include "monkey_test.moc"
