// The automation's commands come from one table: `help` lists it, dispatch runs from it, and the
// guide's table of commands names the same ones.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <sstream>

#include "engine/Engine.h"
#include "frontend/headless/Automation.h"

namespace qv {
namespace {

using nlohmann::json;

std::set<std::string> tableNames() {
    std::set<std::string> names;
    for (const auto& c : Automation::commands()) names.insert(c.name);
    return names;
}

TEST(AutomationCommands, HelpListsEveryCommandOfTheTableOnceWithItsUsageAndAnswer) {
    Engine::reset();
    Automation a;
    const json answer = json::parse(a.execute("help"));
    ASSERT_TRUE(answer["ok"]);
    const json& list = answer["commands"];
    ASSERT_EQ(list.size(), Automation::commands().size());
    std::set<std::string> listed;
    for (size_t i = 0; i < list.size(); ++i) {
        const auto& c = Automation::commands()[i];
        EXPECT_EQ(list[i]["command"], c.usage);
        EXPECT_EQ(list[i]["answer"], c.help);
        EXPECT_FALSE(c.help.empty()) << c.name;
        EXPECT_EQ(c.usage.rfind(c.name, 0), 0u) << "usage of " << c.name << " starts with its name";
        EXPECT_TRUE(listed.insert(c.name).second) << c.name << " twice";
    }
    EXPECT_TRUE(listed.count("help"));
    const json unknown = json::parse(a.execute("frobnicate 3"));
    EXPECT_FALSE(unknown["ok"]);
    EXPECT_EQ(unknown["error"], "unknown command 'frobnicate'");
    EXPECT_EQ(json::parse(a.execute(""))["error"], "empty command");
}

TEST(AutomationCommands, TheGuideDocumentsExactlyTheCommandsOfTheTable) {
    std::ifstream in(std::string(QORVEX_TEST_DATA) + "/../../docs/automation.md");
    ASSERT_TRUE(in) << "docs/automation.md";
    std::stringstream text;
    text << in.rdbuf();
    // Rows of the table under "## Commands": | `name ...` | answer |, some rows naming two forms.
    const std::string doc = text.str();
    const size_t from = doc.find("## Commands");
    ASSERT_NE(from, std::string::npos);
    const size_t to = doc.find("\n## ", from + 1);
    std::istringstream rows(doc.substr(from, to - from));
    std::set<std::string> documented;
    const std::regex firstCell(R"(^\| `([a-z]+)[^|]*\|)");
    for (std::string row; std::getline(rows, row);) {
        std::smatch m;
        if (std::regex_search(row, m, firstCell)) documented.insert(m[1]);
    }
    EXPECT_EQ(documented, tableNames());
}

}  // namespace
}  // namespace qv
