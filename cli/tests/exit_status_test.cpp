// The exit statuses as the documents tell them: drumwater(1)'s EXIT STATUS section and the
// README's table list every status of the program's table, in order, each opening with the words
// --help gives it. And the windows' options, which end the program with a status, not by exiting.

#include "cli/options.h"
#include "cli/status.h"

#include <QCoreApplication>
#include <cctype>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Told
{
    int status;
    std::string text; // plain: no markup
};

std::string Read(const char *path)
{
    std::ifstream in(path);
    EXPECT_TRUE(in) << path;
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

std::vector<std::string> Lines(const std::string &text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

void ReplaceAll(std::string &text, const std::string &from, const std::string &to)
{
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

// A roff line as it reads: a font macro's arguments joined (.B with blanks, .BR and its kin
// alternating without), quotes and escapes gone.
std::string RoffText(const std::string &line)
{
    std::string text = line;
    if (!line.empty() && line[0] == '.') {
        const std::size_t blank = line.find(' ');
        const std::string macro = line.substr(1, blank == std::string::npos ? blank : blank - 1);
        const bool alternating = macro.size() == 2 && macro != "SM";
        std::vector<std::string> arguments;
        std::string rest = blank == std::string::npos ? "" : line.substr(blank + 1);
        for (std::size_t i = 0; i < rest.size();) {
            if (rest[i] == ' ') {
                ++i;
            } else if (rest[i] == '"') {
                const std::size_t end = rest.find('"', i + 1);
                arguments.push_back(rest.substr(i + 1, end - i - 1));
                i = end == std::string::npos ? rest.size() : end + 1;
            } else {
                const std::size_t end = rest.find(' ', i);
                arguments.push_back(rest.substr(i, end - i));
                i = end == std::string::npos ? rest.size() : end;
            }
        }
        text.clear();
        for (const std::string &argument : arguments)
            text += (text.empty() || alternating ? "" : " ") + argument;
    }
    ReplaceAll(text, "\\-", "-");
    return text;
}

// ".TP", ".B 3", then the entry's lines, up to the next ".TP" or section.
std::vector<Told> ManualStatuses(const std::string &page)
{
    std::vector<Told> told;
    bool inSection = false;
    const std::vector<std::string> lines = Lines(page);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string &line = lines[i];
        if (line.rfind(".SH", 0) == 0) {
            inSection = line == ".SH EXIT STATUS";
        } else if (inSection && line == ".TP" && i + 1 < lines.size()) {
            told.push_back({std::stoi(RoffText(lines[++i])), ""});
        } else if (inSection && !told.empty()) {
            Told &entry = told.back();
            entry.text += (entry.text.empty() ? "" : " ") + RoffText(line);
        }
    }
    return told;
}

// "| 3 | what it means |" under the "| exit status | meaning |" header.
std::vector<Told> ReadmeStatuses(const std::string &readme)
{
    std::vector<Told> told;
    bool inTable = false;
    for (const std::string &line : Lines(readme)) {
        if (line == "| exit status | meaning |") {
            inTable = true;
        } else if (inTable && line.rfind("| ", 0) == 0) {
            const std::size_t bar = line.find(" | ", 2);
            std::string text = line.substr(bar + 3, line.size() - bar - 5);
            ReplaceAll(text, "`", "");
            told.push_back({std::stoi(line.substr(2, bar - 2)), text});
        } else if (inTable && line.rfind("|---", 0) != 0) {
            inTable = false;
        }
    }
    return told;
}

struct Document
{
    const char *name;
    std::vector<Told> (*statuses)(const std::string &);
    const char *path;
    bool sentences; // its entries begin with a capital letter
};

void PrintTo(const Document &document, std::ostream *os)
{
    *os << document.name;
}

class ExitStatusTest : public testing::TestWithParam<Document>
{};

TEST_P(ExitStatusTest, TellsEveryStatusInTheWordsOfTheHelp)
{
    const Document &document = GetParam();
    const std::vector<Told> told = document.statuses(Read(document.path));
    const auto statuses = cli::Statuses();
    ASSERT_EQ(told.size(), statuses.size());
    for (std::size_t i = 0; i < told.size(); ++i) {
        EXPECT_EQ(told[i].status, int(statuses[i].status));
        std::string meaning = statuses[i].meaning;
        if (document.sentences)
            meaning[0] = char(std::toupper(static_cast<unsigned char>(meaning[0])));
        const std::string &text = told[i].text;
        const bool opens = text.rfind(meaning, 0) == 0 &&
                           (text.size() == meaning.size() ||
                            std::string(".:;").find(text[meaning.size()]) != std::string::npos);
        EXPECT_TRUE(opens) << "status " << told[i].status << " reads \"" << text
                           << "\"; it opens with \"" << meaning << "\"";
    }
}

INSTANTIATE_TEST_SUITE_P(Documents, ExitStatusTest,
                         testing::Values(Document{"Manual", ManualStatuses, MANUAL_PAGE, true},
                                         Document{"Readme", ReadmeStatuses, README, false}),
                         [](const testing::TestParamInfo<Document> &info) {
                             return std::string(info.param.name);
                         });

TEST(StatusHelpTest, NamesEachStatusWithItsMeaning)
{
    EXPECT_EQ(cli::StatusHelp({cli::kNoFit, cli::kFault}).toStdString(),
              "Exit status: 1 no pH fits; 3 a floating point fault.");
    EXPECT_EQ(cli::StatusHelp({{cli::kResult, "sound"}, {cli::kJournalFailed, "not sound"}})
                  .toStdString(),
              "Exit status: 0 sound; 5 not sound.");
}

struct Choosing
{
    const char *name;
    QStringList arguments; // after the program's name
    std::optional<cli::Status> status;
};

void PrintTo(const Choosing &choosing, std::ostream *os)
{
    *os << choosing.name;
}

class ChooseJournalTest : public testing::TestWithParam<Choosing>
{};

// Run in this process: had it exited, the test would end with it.
TEST_P(ChooseJournalTest, ReturnsTheStatusToEndWith)
{
    int argc = 1;
    char name[] = "drumwater";
    char *argv[] = {name, nullptr};
    const QCoreApplication application(argc, argv);
    const Choosing &choosing = GetParam();
    cli::JournalChoice choice;
    choice.path = QStringLiteral("untouched");
    const std::optional<cli::Status> status =
        cli::ChooseJournal(QStringList{QStringLiteral("drumwater")} + choosing.arguments, choice);
    EXPECT_EQ(status, choosing.status);
    if (status) {
        EXPECT_EQ(choice.path.toStdString(), "untouched");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, ChooseJournalTest,
    testing::Values(Choosing{"NoOption", {}, std::nullopt},
                    Choosing{"NoJournal", {QStringLiteral("--no-journal")}, std::nullopt},
                    Choosing{"Help", {QStringLiteral("--help")}, cli::kResult},
                    Choosing{"Version", {QStringLiteral("--version")}, cli::kResult},
                    Choosing{"UnknownOption", {QStringLiteral("--bogus")}, cli::kUsage},
                    Choosing{"CommandAfterAnOption",
                             {QStringLiteral("--no-journal"), QStringLiteral("calc")},
                             cli::kUsage},
                    Choosing{"PasswordInTheUrl",
                             {QStringLiteral("--journal"),
                              QStringLiteral("postgresql://lab:secret@host/journal")},
                             cli::kUsage}),
    [](const testing::TestParamInfo<Choosing> &info) { return std::string(info.param.name); });

} // namespace
