#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/Subprocess.h"
#include "support/TempDir.h"

using qvtest::Subprocess;

namespace {

// What outside scripts read back from the game: the element trees, the state sections, the sounds and
// popups of a fixed walk (consent card, title, sign-in, main menu, a tutorial level, a duel against the
// computer, a checkpoint level, a guess in a time trial, a puzzle). Refactoring must leave every answer
// as it was; a change that means to alter one rewrites the file with QORVEX_UPDATE_GOLDEN=1.
const std::filesystem::path kDir = std::filesystem::path(QORVEX_TEST_DATA) / "automation-golden";

std::vector<std::string> lines(std::istream& in) {
    std::vector<std::string> out;
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

// The local account's name comes from the device key, new on every fresh data folder.
std::string normalised(const std::string& line) {
    static const std::regex account("[0-9a-f]{16}@local\\.qorvex");
    return std::regex_replace(line, account, "<account>");
}

// The first place two answers part, with a little of each around it.
std::string firstDifference(const std::string& want, const std::string& got) {
    size_t i = 0;
    while (i < want.size() && i < got.size() && want[i] == got[i]) ++i;
    const size_t from = i > 120 ? i - 120 : 0;
    return "at character " + std::to_string(i) + "\n  want: ..." + want.substr(from, 240) + "\n  got:  ..." +
           got.substr(from, 240);
}

}  // namespace

TEST(AutomationGolden, TreesStatesSoundsAndPopupsOfAFixedWalkAreUnchanged) {
    const qvtest::TempDir data("golden");

    std::ifstream scriptFile(kDir / "script.txt");
    ASSERT_TRUE(scriptFile) << "missing " << (kDir / "script.txt");
    const std::vector<std::string> script = lines(scriptFile);

    Subprocess p({QORVEX_BIN, "--headless", "--data-dir", data.path(), "--seed", "7"});
    std::vector<std::string> answers;
    for (const std::string& cmd : script) {
        p.send(cmd);
        answers.push_back(normalised(p.readLine()));
    }
    p.closeInput();
    p.wait();

    if (std::getenv("QORVEX_UPDATE_GOLDEN")) {
        std::ofstream out(kDir / "answers.jsonl", std::ios::trunc);
        for (const std::string& a : answers) out << a << "\n";
        GTEST_SKIP() << "rewrote " << (kDir / "answers.jsonl");
    }

    std::ifstream goldenFile(kDir / "answers.jsonl");
    ASSERT_TRUE(goldenFile) << "missing " << (kDir / "answers.jsonl");
    const std::vector<std::string> golden = lines(goldenFile);
    ASSERT_EQ(golden.size(), script.size()) << "one answer per command";
    for (size_t i = 0; i < script.size(); ++i)
        EXPECT_TRUE(answers[i] == golden[i]) << "line " << i + 1 << ", '" << script[i] << "' "
                                             << firstDifference(golden[i], answers[i]);
}
