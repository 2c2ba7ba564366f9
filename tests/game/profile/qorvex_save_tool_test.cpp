#include <gtest/gtest.h>

#ifdef QORVEX_SAVE_BIN

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>

#include "game/profile/nrbf_test_util.h"
#include "support/TempDir.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

class QorvexSaveTool : public ::testing::Test {
protected:

    // Runs the tool with shell-safe arguments; returns its exit code.
    int run(const std::string& args) {
        std::string cmd = std::string("'") + QORVEX_SAVE_BIN + "' " + args + " >'" + (dir_ / "out").string() +
                          "' 2>'" + (dir_ / "err").string() + "'";
        int status = std::system(cmd.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::string slurp(const char* name) {
        std::ifstream in(dir_ / name);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    std::string path(const char* name) { return "'" + (dir_ / name).string() + "'"; }
    void put(const char* name, const std::string& text) { std::ofstream(dir_ / name) << text; }

    qvtest::TempDir folder_{"save-tool"};
    fs::path dir_ = folder_.path();
};

TEST_F(QorvexSaveTool, DumpsTheKnownRecord) {
    auto bytes = test::readHexFixture(fs::path(QORVEX_TEST_DATA) / "nrbf" / "player_data_known.hex");
    std::ofstream(dir_ / "known.dat", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    ASSERT_EQ(run("dump " + path("known.dat")), 0) << slurp("err");
    EXPECT_EQ(nlohmann::json::parse(slurp("out")), nlohmann::json::parse(R"({
        "seed": 42, "name": "qv", "medals": 3, "onlineGames": 9, "score": 5003, "firstTime": false,
        "modesFirst": [true, false, false, true], "coins": 250, "abilities": [1, 2, 3, 4, 5],
        "completedLevels": [1, 5000], "completedPuzzles": [3]})"));
}

TEST_F(QorvexSaveTool, WritesWhatItDumps) {
    const std::string record = R"({"seed": 8, "name": null, "coins": 77, "completedPuzzles": [2, 3000]})";
    put("in.json", record);
    ASSERT_EQ(run("write " + path("in.json") + " " + path("save.dat")), 0) << slurp("err");
    ASSERT_EQ(run("dump " + path("save.dat")), 0) << slurp("err");
    auto dumped = nlohmann::json::parse(slurp("out"));
    const auto given = nlohmann::json::parse(record);
    for (const auto& [k, v] : given.items()) EXPECT_EQ(dumped[k], v) << k;
    EXPECT_EQ(dumped["abilities"], nlohmann::json::parse("[2,2,2,2,2]"));
}

TEST_F(QorvexSaveTool, ReportsBadInputAndBadUsage) {
    put("bad.json", R"({"coins": 1, "gems": 2})");
    EXPECT_EQ(run("write " + path("bad.json") + " " + path("save.dat")), 1);
    EXPECT_NE(slurp("err").find("unknown key \"gems\""), std::string::npos) << slurp("err");
    EXPECT_FALSE(fs::exists(dir_ / "save.dat"));

    put("broken.json", "{");
    EXPECT_EQ(run("write " + path("broken.json") + " " + path("save.dat")), 1);
    EXPECT_EQ(run("dump " + path("missing.dat")), 1);
    put("garbage.dat", "not a record");
    EXPECT_EQ(run("dump " + path("garbage.dat")), 1);

    EXPECT_EQ(run(""), 2);
    EXPECT_EQ(run("dump"), 2);
    EXPECT_EQ(run("frobnicate x"), 2);
}

}  // namespace
}  // namespace qv

#endif
