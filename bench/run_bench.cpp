// The time of each calculator's "Run" handler (solver, FormatFixed and the captions it writes),
// for the slowest inputs an operator can type: a sweep of typed values through the core solvers
// picks the inputs with the most steps, then each window, shown, runs them through its button.
// Inputs that cut the chloride are left out: their Run waits for the operator to dismiss a notice.
#include "calculators/Unit3.h"
#include "calculators/Unit4.h"
#include "calculators/Unit5.h"
#include "calculators/Unit6.h"
#include "calculators/calculator_state.h"
#include "calculators/point_choice.h"
#include "calculators/run_journal.h"
#include "core/quantities.h"
#include "core/solvers.h"
#include "journal/journal.h"
#include "journal/norms_editor.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <utility>
#include <vector>

namespace {

using core::extended;

constexpr int kRepeats = 201;

// Typed values of one to four significant digits over the whole range of each quantity.
std::vector<extended> TypedValues(int fromExponent, int toExponent)
{
    std::vector<extended> values;
    for (int e = fromExponent; e <= toExponent; ++e)
        for (int mantissa : {1, 2, 3, 5, 7, 9, 11, 25, 47, 99, 123, 555, 1234, 4321, 9999})
            values.push_back(mantissa * powl(10.0L, e - (mantissa >= 1000  ? 3
                                                         : mantissa >= 100 ? 2
                                                         : mantissa >= 10  ? 1
                                                                           : 0)));
    return values;
}

struct Timing
{
    double firstUs = 0; // the window's first Run: shaping and glyph caches still cold
    double medianUs = 0;
    double maxUs = 0;
};

template <class Reset> Timing TimeRun(QAbstractButton *run, Reset reset)
{
    std::vector<double> us;
    for (int i = 0; i < kRepeats; ++i) {
        reset();
        QElapsedTimer timer;
        timer.start();
        run->click();
        us.push_back(double(timer.nsecsElapsed()) / 1e3);
        QCoreApplication::processEvents(); // the repaint, outside the handler's time
    }
    const double first = us.front();
    us.erase(us.begin());
    std::sort(us.begin(), us.end());
    return {first, us[us.size() / 2], us.back()};
}

template <class W> QAbstractButton *Open(W *&window)
{
    window = new W(nullptr);
    window->show();
    QCoreApplication::processEvents();
    return window->template control<QAbstractButton>("BitBtn1");
}

const char *gRecording = ""; // how Runs are recorded in this pass, for the report

void Report(const char *name, const char *inputs, long steps, const Timing &t)
{
    std::printf("run_us %-20s %-10s first %8.1f  median %8.1f  max %8.1f  steps %4ld  (%s)\n", name,
                gRecording, t.firstUs, t.medianUs, t.maxUs, steps, inputs);
}

void TimeEveryRun()
{
    char inputs[160];

    // Conductivity windows: closed forms, every input costs the same.
    {
        auto &s = calculators::ConductivityBeforeState;
        auto reset = [&s] {
            s.pH = 9.2L;
            s.hydrogen = core::HydrogenFromPh(s.pH);
            s.hydroxide = core::HydroxideFromHydrogen(s.hydrogen);
            s.ammoniaMolar = core::PpbToMolar(500, core::kReciprocalMassAmmonia);
            s.sodiumMolar = core::PpbToMolar(50, core::kReciprocalMassSodium);
            s.chlorideMolar = core::PpbToMolar(100, core::kReciprocalMassChloride);
        };
        Report("conductivity_before", "pH 9.2, NH3 500, Na 50, Cl 100 ppb", 0,
               TimeRun(Open(Conductivity_before), reset));
    }
    {
        auto &s = calculators::ConductivityAfterState;
        auto reset = [&s] {
            s.pH = 6.5L;
            s.hydrogen = core::HydrogenFromPh(s.pH);
            s.hydroxide = core::HydroxideFromHydrogen(s.hydrogen);
            s.chlorideMolar = core::PpbToMolar(100, core::kReciprocalMassChloride);
        };
        Report("conductivity_after", "pH 6.5, Cl 100 ppb", 0,
               TimeRun(Open(Conductivity_after), reset));
    }

    // pH before: the ammonia with the most iterations (each one also writes the iterate label).
    {
        extended slowest = 0;
        long most = -1;
        for (extended ppb : TypedValues(-3, 7)) {
            core::TPhBeforeState record;
            const long steps = core::SolveAmmoniaPh(
                                   core::PpbToMolar(ppb, core::kReciprocalMassAmmonia), record, {})
                                   .steps;
            if (steps > most) {
                most = steps;
                slowest = ppb;
            }
        }
        auto &s = calculators::PhBeforeState;
        auto reset = [&s, slowest] {
            s = {};
            s.ammoniaPpb = slowest;
            s.ammoniaMolar = core::PpbToMolar(slowest, core::kReciprocalMassAmmonia);
        };
        std::snprintf(inputs, sizeof inputs, "NH3 %Lg ppb", slowest);
        Report("ph_before", inputs, most, TimeRun(Open(pH_before), reset));
    }

    // pH after: the K and chloride with the most iterations among those that cut no chloride.
    {
        extended slowestK = 0, slowestCl = 0;
        long most = -1;
        const std::vector<extended> ks = TypedValues(-1, 5);
        std::vector<extended> chlorides = TypedValues(-2, 4);
        chlorides.push_back(0);
        for (extended k : ks) {
            for (extended cl : chlorides) {
                core::TPhAfterState record;
                record.conductivity = k;
                record.chloridePpb = cl;
                record.chlorideMolar = core::PpbToMolar(cl, core::kReciprocalMassChloride);
                bool cut = false;
                const core::SolverResult r =
                    core::SolveFilteredPh(record, [&cut](extended) { cut = true; });
                if (!cut && r.stop != core::SolverStop::NoFit && r.steps > most) {
                    most = r.steps;
                    slowestK = k;
                    slowestCl = cl;
                }
            }
        }
        auto &s = calculators::PhAfterState;
        auto reset = [&s, slowestK, slowestCl] {
            s = {};
            s.conductivity = slowestK;
            s.chloridePpb = slowestCl;
            s.chlorideMolar = core::PpbToMolar(slowestCl, core::kReciprocalMassChloride);
        };
        std::snprintf(inputs, sizeof inputs, "K %Lg uS/cm, Cl %Lg ppb", slowestK, slowestCl);
        QAbstractButton *run = Open(pH_after);
        // An empty K box would make Run take pure water instead.
        pH_after->control<QLineEdit>("Edit1")->setText(QString::number(double(slowestK)));
        Report("ph_after", inputs, most, TimeRun(run, reset));
    }
    delete std::exchange(Conductivity_before, nullptr);
    delete std::exchange(Conductivity_after, nullptr);
    delete std::exchange(pH_before, nullptr);
    delete std::exchange(pH_after, nullptr);
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    gRecording = "no journal";
    calculators::SetRunJournal(nullptr);
    TimeEveryRun();

    // Each Run also queues its entry for the journal's writer thread, as in the program.
    QTemporaryDir dir;
    journal::Journal journal(dir.filePath(QStringLiteral("journal.sqlite")));
    calculators::SetRunJournal(&journal);
    gRecording = "recording";
    TimeEveryRun();
    journal.Flush(std::chrono::seconds(60));
    std::printf("run_entries_committed %lld\n", static_cast<long long>(journal.CommittedCount()));

    // Each Run at a sampling point with a limit set for its result and every input: judged at
    // once for the chooser, as the operator sees it.
    {
        journal::NormsEditor editor(journal.Path());
        QList<journal::LimitSet> sets;
        for (const journal::Quantity &quantity : journal::Quantities()) {
            journal::LimitSet set;
            set.point = QStringLiteral("B2D");
            set.quantity = QString::fromLatin1(quantity.name);
            set.limits = {QStringLiteral("0.001"), QStringLiteral("5"),  {}, QStringLiteral("8"),
                          {},                      QStringLiteral("12")};
            set.reason = QStringLiteral("bench");
            sets << set;
        }
        if (editor.SaveLimits({{QStringLiteral("B2D"), QStringLiteral("Boiler 2 drum")}}, sets) !=
            journal::NormsEditor::Result::Done) {
            std::fprintf(stderr, "limits not saved: %s\n", qPrintable(editor.Error()));
            return 1;
        }
    }
    journal.RefreshNorms();
    QElapsedTimer waited;
    waited.start();
    while (calculators::PointChoice::Instance().Points().isEmpty() && waited.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    calculators::PointChoice::Instance().Choose(QStringLiteral("B2D"));
    if (calculators::PointChoice::Instance().Current() != u"B2D") {
        std::fprintf(stderr, "the point B2D was never offered\n");
        return 1;
    }
    gRecording = "at a point";
    TimeEveryRun();
    journal.Flush(std::chrono::seconds(60));
    calculators::SetRunJournal(nullptr);
    return 0;
}
