// Two players on two game processes meet through a real qorvex-services server and play a duel to the end.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <functional>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <filesystem>
#include <memory>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "game/meta/DailyChallenge.h"
#include "game/rules/GameUtils.h"
#include "services/GuessCheck.h"
#include "services/ServerWire.h"
#include "support/GamePlayer.h"
#include "support/Subprocess.h"
#include "support/TcpProxy.h"
#include "support/TestCertificate.h"
#include "support/TempDir.h"

#ifdef QORVEX_SERVICES_BIN

namespace {

using nlohmann::json;
using qvtest::Subprocess;


using Player = qvtest::GamePlayer;
using qvtest::patience;
using qvtest::pastPreMatch;

// A server on a free port and its address; with `tls`, serving TLS with a certificate made for the test,
// which the players are given to trust (`ca`).
struct Server {
    qvtest::TempDir dir{"online-server"};
    std::unique_ptr<Subprocess> proc;
    std::string address, ca;
    explicit Server(bool tls = false, std::vector<std::string> extra = {}) {
        std::vector<std::string> argv{QORVEX_SERVICES_BIN, "--data-dir", dir.path(), "--port", "0", "--quiet"};
        argv.insert(argv.end(), extra.begin(), extra.end());
        if (tls) {
            ca = dir.path() + "/cert.pem";
            std::string err;
            EXPECT_TRUE(qvtest::writeSelfSignedCertificate(ca, dir.path() + "/key.pem", {"localhost"}, {"127.0.0.1"}, err)) << err;
            argv.insert(argv.end(), {"--tls-cert", ca, "--tls-key", dir.path() + "/key.pem"});
        }
        proc = std::make_unique<Subprocess>(argv);
        const std::string banner = proc->readLine();
        const size_t colon = banner.rfind(':');
        EXPECT_NE(colon, std::string::npos) << banner;
        if (colon != std::string::npos) address = (tls ? "tls://127.0.0.1:" : "127.0.0.1:") + banner.substr(colon + 1);
    }
};

// Both from the main menu into one quick match, up to the duel screen with its labels filled.
void meet(Player& a, Player& b) {
    ASSERT_TRUE(a.toMainMenu());
    ASSERT_TRUE(b.toMainMenu());
    for (Player* p : {&a, &b}) {
        ASSERT_TRUE(p->tap("**/DuelOnline"));
        p->ask("frames 30");
        ASSERT_TRUE(p->tap("**/QuickMatch")) << p->scene() << " " << p->ask("popups").dump() << " "
                                             << p->ask("tree **/QuickMatch").dump();
    }
    // The server pairs them well before the robot stand-in's 20 s.
    qvtest::bothInMatch(a, b);
}

}  // namespace

// Over plain TCP and over TLS.
class OnlineDuelOver : public ::testing::TestWithParam<bool> {};

TEST_P(OnlineDuelOver, TwoPlayersMeetThroughTheServerAndTheOneWhoCracksTheNumberWins) {
    Server server(GetParam());
    qvtest::TempDir adaDir("online-ada"), bobDir("online-bob");
    Player ada(adaDir.path(), server.address, "Ada", 1, server.ca), bob(bobDir.path(), server.address, "Bob", 2, server.ca);
    meet(ada, bob);
    if (::testing::Test::HasFatalFailure()) return;
    // Each sees the other by name, not a robot nickname; on each turn Ada guesses wrong and Bob guesses
    // Ada's number, which the server referees: neither game holds the other's number before the end.
    const int64_t coinsBefore[] = {ada.ask("state")["profile"]["coins"], bob.ask("state")["profile"]["coins"]};
    ASSERT_EQ(qvtest::duelWonBy(bob, ada, true).first, 1);
    // Bob earned the duel's medal and coins, booked once from the server's result (looked at a while after
    // the cards came); the cards show what the duel did to each rating (two new accounts: ±162).
    ada.ask("wait 8");
    bob.ask("wait 8");
    const json bobProfile = bob.ask("state")["profile"], adaProfile = ada.ask("state")["profile"];
    EXPECT_EQ(bobProfile["medals"], 1);
    EXPECT_EQ(adaProfile["medals"], 0);
    EXPECT_EQ(bobProfile["onlineGames"], 1);
    EXPECT_EQ(adaProfile["onlineGames"], 1);
    EXPECT_EQ(bobProfile["coins"].get<int64_t>() - coinsBefore[1], 10);
    EXPECT_EQ(adaProfile["coins"].get<int64_t>(), coinsBefore[0]);
    EXPECT_EQ(bob.ask("text **/PvpSuccessPanel/Card/Rating/Value")["text"], "1662");
    EXPECT_EQ(bob.ask("text **/PvpSuccessPanel/Card/Rating/Change")["text"], "+162");
    EXPECT_EQ(ada.ask("text **/PvpFailedPanel/Card/Rating/Value")["text"], "1338");
    EXPECT_EQ(ada.ask("text **/PvpFailedPanel/Card/Rating/Change")["text"], "-162");
    EXPECT_EQ(ada.quit(), 0);
    EXPECT_EQ(bob.quit(), 0);
}

INSTANTIATE_TEST_SUITE_P(Transports, OnlineDuelOver, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& p) { return p.param ? "Tls" : "Tcp"; });

// Bob's network drops mid-duel (his link to the server cut, then healed within the grace time): Ada's
// game shows the seconds Bob has left to come back, not a win; Bob's shows it is reconnecting, resumes the
// duel with the server, and the duel goes on to its end, booked once from the server's result.
TEST(OnlineDuel, AConnectionThatDropsAndComesBackWithinTheGraceTimeGoesOnWithTheDuel) {
    Server server;
    qvtest::TcpProxy bobsLink(uint16_t(std::atoi(server.address.substr(server.address.rfind(':') + 1).c_str())));
    qvtest::TempDir adaDir("online-ada"), bobDir("online-bob");
    Player ada(adaDir.path(), server.address, "Ada", 1), bob(bobDir.path(), "127.0.0.1:" + std::to_string(bobsLink.port()), "Bob", 2);
    meet(ada, bob);
    if (::testing::Test::HasFatalFailure()) return;
    pastPreMatch(ada, bob);
    ASSERT_TRUE(ada.run()["levelStarted"]);
    // Both numbers are with the server and the duel runs there: a cut before that leaves nothing to come
    // back to (the game calls such a match void).
    bool adaStarted = false, bobStarted = false;  // `log` gives the lines since it was last asked
    auto logged = [](Player& p, bool& seen) {
        const auto lines = p.ask("log")["lines"].get<std::vector<std::string>>();
        seen = seen || std::find(lines.begin(), lines.end(), "Refereed duel: started") != lines.end();
        return seen;
    };
    const auto started = patience(20);
    while (started() && !(logged(ada, adaStarted) && logged(bob, bobStarted))) {
        ada.ask("frames 6");
        bob.ask("frames 6");
    }
    ASSERT_TRUE(adaStarted && bobStarted);

    bobsLink.cut();
    const auto away = patience(20);
    while (away() && !(ada.present("Away") && bob.present("Away"))) {
        ada.ask("frames 6");
        bob.ask("frames 6");
    }
    ASSERT_TRUE(ada.present("Away"));
    EXPECT_EQ(ada.ask("text **/OpponentPanel/Away/Label")["text"], "OPPONENT AWAY");
    const int left = std::atoi(ada.ask("text **/OpponentPanel/Away/Count")["text"].get<std::string>().c_str());
    EXPECT_GT(left, 10);
    EXPECT_LE(left, 20);
    EXPECT_EQ(bob.ask("text **/OpponentPanel/Away/Label")["text"], "RECONNECTING");
    ada.ask("wait 3");
    bob.ask("wait 3");
    for (Player* p : {&ada, &bob}) {
        EXPECT_FALSE(p->run()["alreadyFinished"]);
        EXPECT_FALSE(p->present("VictoryEffect"));
        EXPECT_TRUE(p->ask("popups")["popups"].empty()) << p->ask("popups").dump();
    }

    bobsLink.heal();
    ASSERT_TRUE(qvtest::duelGoesOn(ada, bob));
    const auto lines = bob.ask("log")["lines"].get<std::vector<std::string>>();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Refereed duel: resumed"), lines.end());
    EXPECT_EQ(qvtest::playDuelOut(bob, ada, true).first, 1);
    ada.ask("wait 8");
    bob.ask("wait 8");
    EXPECT_EQ(bob.ask("state")["profile"]["medals"], 1);
    EXPECT_EQ(bob.ask("state")["profile"]["onlineGames"], 1);
    EXPECT_EQ(ada.ask("state")["profile"]["onlineGames"], 1);
    EXPECT_EQ(ada.quit(), 0);
    EXPECT_EQ(bob.quit(), 0);
}

// Bob's game is gone for good mid-duel (killed): past the server's grace time (1 s here) he forfeits and
// the server's win is Ada's, though she never found his number: VICTORY, the medal and coins booked once,
// the rating on the card, and a won online game in her statistics.
TEST(OnlineDuel, AnOpponentGoneForGoodForfeitsAndTheServersWinIsBookedOnce) {
    Server server(false, {"--limit", "duel-grace-seconds=1"});
    qvtest::TempDir adaDir("online-ada"), bobDir("online-bob");
    Player ada(adaDir.path(), server.address, "Ada", 1);
    auto bob = std::make_unique<Player>(bobDir.path(), server.address, "Bob", 2);
    meet(ada, *bob);
    if (::testing::Test::HasFatalFailure()) return;
    pastPreMatch(ada, *bob);
    ASSERT_TRUE(ada.run()["levelStarted"]);
    const int64_t coins = ada.ask("state")["profile"]["coins"];
    bob->kill();
    const auto decided = patience(20);
    while (decided() && !ada.run()["alreadyFinished"]) ada.ask("frames 6");
    ada.ask("wait 8");
    ASSERT_TRUE(ada.present("PvpSuccessPanel"));
    EXPECT_EQ(ada.ask("text **/PvpSuccessPanel/Card/Rating/Value")["text"], "1662");
    ada.ask("wait 8");
    const json profile = ada.ask("state")["profile"];
    EXPECT_EQ(profile["medals"], 1);
    EXPECT_EQ(profile["onlineGames"], 1);
    EXPECT_EQ(profile["coins"].get<int64_t>() - coins, 10);
    const json online = ada.ask("state")["stats"]["modes"]["Online"];
    EXPECT_EQ(online["played"], 1);
    EXPECT_EQ(online["won"], 1);
    EXPECT_EQ(ada.quit(), 0);
}

// In a refereed duel Reveal, Scout and Link are answered by the server from the opponent's number, which
// the game still does not hold; a unit is spent only when the server answered (it answers each once a duel).
TEST(OnlineDuel, AbilitiesInARefereedDuelAreAnsweredByTheServerFromTheOpponentsNumber) {
    Server server;
    qvtest::TempDir adaDir("online-ada"), bobDir("online-bob");
    Player ada(adaDir.path(), server.address, "Ada", 1), bob(bobDir.path(), server.address, "Bob", 2);
    // Abilities open once a level has been completed: Ada wins the first one.
    ASSERT_TRUE(ada.toMainMenu());
    ada.ask("play LEVEL0");
    for (int i = 0; i < 20 && (ada.present("PreLevel") || !ada.run()["levelStarted"].get<bool>()); ++i) {
        if (!ada.tap("**/TutorialPopup/Card/Buttons/SKIP")) ada.tap("**/PreLevel/Card/Start");
        ada.ask("frames 5");
    }
    ada.ask("frames 30");
    ada.ask("type " + ada.ask("secret")["secretNumber"].get<std::string>());
    ASSERT_TRUE(ada.tap("**/Check"));
    ada.ask("wait 8");
    ASSERT_TRUE(ada.tap("**/SuccessPanel/Card/Buttons/Home"));
    meet(ada, bob);
    if (::testing::Test::HasFatalFailure()) return;
    pastPreMatch(ada, bob);
    const std::string bobNumber = bob.ask("secret")["playerNumber"];
    // Ada's turn (Bob misses his, if his came first).
    const auto turn = patience(30);
    while (turn() && !(ada.run()["playerTurn"] == 0 && !ada.run()["changingTurns"])) {
        if (bob.run()["playerTurn"] == 0 && !bob.run()["changingTurns"] && bob.run()["tries"] == 0) {
            bob.ask("type " + std::string(bobNumber == "999" ? "998" : "999"));
            bob.tap("**/Check");
        }
        ada.ask("frames 10");
        bob.ask("frames 10");
    }
    ASSERT_EQ(ada.run()["playerTurn"], 0);
    const auto units = [&](const std::string& a) { return ada.ask("text **/Abilities/" + a + "/Stock/Count")["text"].get<std::string>(); };
    // Asks the server and waits for the answer on the real clock, then for the ability's own animation.
    const auto use = [&](const std::string& a) {
        const std::string before = units(a);
        ASSERT_TRUE(ada.tap("**/Abilities/" + a)) << a;
        const auto answered = patience(10);
        while (answered() && units(a) == before) ada.ask("frames 2");
        ada.ask("wait 3.5");
    };
    const std::string reveals = units("Reveal");
    use("Reveal");
    EXPECT_EQ(std::atoi(units("Reveal").c_str()), std::atoi(reveals.c_str()) - 1);
    int shown = 0;
    for (int i = 0; i < 3; ++i)
        if (ada.ask("text **/Block" + std::to_string(i) + "/Tile/Digits/Digit")["text"] == std::string(1, bobNumber[size_t(i)]))
            ++shown;
    EXPECT_GE(shown, 1) << "no digit of " << bobNumber << " put in place";
    // The keys a path of `find NAME` runs through, by the digit or position that follows `prefix`.
    const auto marked = [&](const std::string& name, const std::string& prefix) {
        std::set<char> out;
        const json found = ada.ask("find " + name);
        for (const auto& path : found["paths"]) {
            const std::string p = path.get<std::string>();
            const size_t at = p.rfind("/" + prefix);
            if (at != std::string::npos) out.insert(p[at + 1 + prefix.size()]);
        }
        return out;
    };
    use("Scout");
    EXPECT_EQ(marked("Scouted", "N"), std::set<char>(bobNumber.begin(), bobNumber.end()));
    use("Link");
    const std::set<char> linked = marked("LinkMarker", "Block");
    ASSERT_EQ(linked.size(), 2u);
    const std::vector<int> ends{*linked.begin() - '0', *linked.rbegin() - '0'};
    const std::string difference = ada.ask("text **/HistoryPanel/LinkInfo/Difference")["text"];
    const int told = std::abs(std::atoi(difference.substr(difference.find_first_of("+-0123456789")).c_str()));
    EXPECT_EQ(told, std::abs(bobNumber[size_t(ends[0])] - bobNumber[size_t(ends[1])])) << difference;
    // A second Reveal in the duel: the server refuses it and the unit stays.
    const std::string left = units("Reveal");
    ASSERT_TRUE(ada.tap("**/Abilities/Reveal"));
    ada.ask("wait 1");
    for (int i = 0; i < 30; ++i) ada.ask("frames 2");
    EXPECT_EQ(units("Reveal"), left);
    EXPECT_EQ(ada.ask("secret")["secretNumber"], "");
}

// The peer's game ends while both wait on the pre-match card: one "Connection Lost" card, the pre-match
// card gone, and OK back to the duel menu.
TEST(OnlineDuel, APeerGoneBeforeTheStartCancelsTheMatchWithOnePopup) {
    Server server;
    qvtest::TempDir adaDir("online-ada"), bobDir("online-bob");
    Player ada(adaDir.path(), server.address, "Ada", 1), bob(bobDir.path(), server.address, "Bob", 2);
    meet(ada, bob);
    if (::testing::Test::HasFatalFailure()) return;
    ASSERT_TRUE(ada.present("PreMatch"));
    EXPECT_EQ(bob.quit(), 0);
    const auto waiting = patience(20);
    while (waiting() && ada.ask("popups")["popups"].empty()) ada.ask("frames 2");
    ada.ask("frames 30");
    const json popups = ada.ask("popups")["popups"];
    ASSERT_EQ(popups.size(), 1u) << popups.dump();
    EXPECT_EQ(popups[0]["title"], "Connection Lost");
    EXPECT_FALSE(ada.present("PreMatch"));
    EXPECT_TRUE(ada.tap("Notifications/OKMessagePopup/Card/Buttons/OK"));
    ada.ask("frames 3");
    EXPECT_EQ(ada.scene(), "MultiplayerMenu");
    ada.quit();
}

// kill -9 of the server in the middle of a duel: neither game may call it a win (each lost its own
// connection, not its peer). Both show the void message, book no medal, coins or online game, and OK goes
// back to the duel menu.
TEST(OnlineDuel, AServerKilledMidDuelVoidsTheMatchOnBothGames) {
    Server server;
    qvtest::TempDir adaDir("online-ada"), bobDir("online-bob");
    Player ada(adaDir.path(), server.address, "Ada", 1), bob(bobDir.path(), server.address, "Bob", 2);
    meet(ada, bob);
    if (::testing::Test::HasFatalFailure()) return;
    pastPreMatch(ada, bob);
    ASSERT_TRUE(ada.run()["levelStarted"]);
    const json before[] = {ada.ask("state")["profile"], bob.ask("state")["profile"]};

    ::kill(server.proc->pid(), SIGKILL);
    server.proc->wait();
    const auto waiting = patience(20);
    while (waiting() && (ada.ask("popups")["popups"].empty() || bob.ask("popups")["popups"].empty())) {
        ada.ask("frames 2");
        bob.ask("frames 2");
    }
    ada.ask("wait 8");
    bob.ask("wait 8");
    int i = 0;
    for (Player* p : {&ada, &bob}) {
        const json popups = p->ask("popups")["popups"];
        ASSERT_EQ(popups.size(), 1u) << popups.dump();
        EXPECT_EQ(popups[0]["title"], "Match Void");
        EXPECT_FALSE(p->present("PvpSuccessPanel"));
        EXPECT_FALSE(p->present("PvpFailedPanel"));
        const json profile = p->ask("state")["profile"];
        for (const char* k : {"medals", "coins", "onlineGames"}) EXPECT_EQ(profile[k], before[i][k]) << k;
        EXPECT_TRUE(p->tap("Notifications/OKMessagePopup/Card/Buttons/OK"));
        p->ask("frames 3");
        EXPECT_EQ(p->scene(), "MultiplayerMenu");
        ++i;
    }
    ada.quit();
    bob.quit();
}

#ifdef QORVEX_SAVE_BIN
// The record in a data folder's save file, as qorvex-save reads it; null when there is none.
static json deviceRecord(const std::string& dir) {
    const std::string out = dir + "/dump.json";
    const std::string cmd = std::string(QORVEX_SAVE_BIN) + " dump " + dir + "/QorvexData.dat > " + out + " 2>/dev/null";
    if (std::system(cmd.c_str()) != 0) return nullptr;
    std::ifstream in(out);
    return json::parse(in, nullptr, false);
}

// Signed in with the cloud copy merged, the server stops answering (stopped, its sockets open), and a
// win is saved: the device file holds it at once, so killing the game then loses nothing.
TEST(OnlineSave, AWinIsOnTheDeviceAtOnceWhileTheServerIsSilent) {
    Server server;
    qvtest::TempDir dir("online-silent-save");
    auto alice = std::make_unique<Player>(dir.path(), server.address, "Alice", 3);
    ASSERT_TRUE(alice->toMainMenu());
    const auto lines = alice->ask("log")["lines"].get<std::vector<std::string>>();
    ASSERT_NE(std::find(lines.begin(), lines.end(), "Loading Cloud Succeeded"), lines.end());

    ASSERT_EQ(::kill(server.proc->pid(), SIGSTOP), 0);
    alice->ask("play LEVEL0");
    for (int i = 0; i < 20 && (alice->present("PreLevel") || !alice->run()["levelStarted"].get<bool>()); ++i) {
        if (!alice->tap("**/TutorialPopup/Card/Buttons/SKIP")) alice->tap("**/PreLevel/Card/Start");
        alice->ask("frames 5");
    }
    ASSERT_TRUE(alice->run()["levelStarted"]);
    alice->ask("frames 30");
    alice->ask("type " + alice->ask("secret")["secretNumber"].get<std::string>());
    ASSERT_TRUE(alice->tap("**/Check"));
    alice->ask("frames 3");
    ASSERT_TRUE(alice->run()["alreadyFinished"]);
    const json profile = alice->ask("state")["profile"];
    ASSERT_EQ(profile["completedLevels"].size(), 1u);
    alice->kill();

    const json onDevice = deviceRecord(dir.path());
    ASSERT_TRUE(onDevice.is_object());
    EXPECT_EQ(onDevice["completedLevels"], profile["completedLevels"]);
    EXPECT_EQ(onDevice["coins"], profile["coins"]);
    EXPECT_EQ(onDevice["seed"], profile["progressMade"]);
    ::kill(server.proc->pid(), SIGCONT);
}

// Guess, Correct and Misplaced of each history line in the tree of the history's lines, oldest first.
std::vector<std::array<std::string, 3>> historyLines(const json& tree) {
    std::vector<std::array<std::string, 3>> out;
    std::function<void(const json&)> walk = [&](const json& n) {
        if (n.is_array()) {
            for (const auto& c : n) walk(c);
            return;
        }
        if (!n.is_object()) return;
        if (n.value("name", "") == "Line" && n.contains("children")) {
            std::array<std::string, 3> l;
            for (const auto& c : n["children"]) {
                const std::string name = c.value("name", "");
                const int at = name == "Guess" ? 0 : name == "Correct" ? 1 : name == "Misplaced" ? 2 : -1;
                if (at >= 0) l[size_t(at)] = c.value("text", "");
            }
            out.push_back(l);
            return;
        }
        if (n.contains("children")) walk(n["children"]);
    };
    walk(tree);
    return out;
}

// Signed in to a server, the daily is the server's: the game never holds the number before the end
// (the automation's `secret` shows none), the date rule's number does not solve it, each guess is marked
// by the server, and the card shows the number the server tells at the end. A second start is refused.
TEST(OnlineDaily, AHeadlessGamePlaysTheServersDailyWithoutKnowingTheNumber) {
    Server server;
    qvtest::TempDir dir("online-daily");
    // The server's day, as it reads its clock (a run across midnight UTC would need another look); the
    // game is told the same day, so that its statistics show the attempt.
    const std::string day = qv::DailyRules::utcDay(
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count());
    Player ada(dir.path(), server.address, "Ada", 4);
    ASSERT_TRUE(ada.ask("today " + day).value("ok", false));
    ASSERT_TRUE(ada.toMainMenu());
    // Another device of Ada's account (her id and device key, as the game keeps them) plays the first
    // guess: the offline rule's number of the day, which does not solve the server's daily.
    const std::string dateRule = qv::GameUtils::convertNumberListToString(qv::DailyChallenge::numberFor(day));
    json first;
    {
        std::ifstream in(dir.path() + "/network-account.json");
        const json account = json::parse(in, nullptr, false);
        asio::io_context io;
        qvtest::ServerWire phone(io, uint16_t(std::atoi(server.address.substr(server.address.rfind(':') + 1).c_str())));
        ASSERT_EQ(phone.call({{"op", "signIn"}, {"accountId", account.value("accountId", "")}, {"key", account.value("key", "")}})["status"], "Ok");
        first = phone.call({{"op", "dailyGuess"}, {"day", day}, {"guess", dateRule}});
        ASSERT_EQ(first["status"], "Ok") << first.dump();
        EXPECT_LT(first["correct"].get<int>(), int(dateRule.size())) << "the date rule's number solved the server's daily";
    }
    ASSERT_TRUE(ada.tap("MainMenu/Buttons/DailyCell/Daily"));
    // The run is null until the level screen has made it.
    const auto started = [&] { const json r = ada.run(); return r.is_object() && r.value("levelStarted", false); };
    for (int i = 0; i < 60 && (ada.present("PreLevel") || ada.scene() != "LevelScene" || !started()); ++i) {
        ada.tap("**/PreLevel/Card/Start");
        ada.ask("frames 5");
    }
    ASSERT_TRUE(ada.run()["levelStarted"]);
    const int length = ada.ask("state")["level"]["numberLen"];
    ASSERT_EQ(length, qv::DailyRules::lengthFor(*qv::DailyRules::parseDay(day)));

    // The other device's guess is on the history, as the server marked it.
    auto shown = historyLines(ada.ask("tree **/HistoryScroll/Lines")["tree"]);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0][0], dateRule);
    EXPECT_EQ(shown[0][1], std::to_string(first["correct"].get<int>()));

    // Plays on as a player who reads only the marks: every guess one that fits all the lines so far.
    std::vector<std::string> left;
    int top = 1;
    for (int i = 0; i < length; ++i) top *= 10;
    for (int v = 0; v < top; ++v) {
        const std::string t = std::to_string(v);
        left.push_back(std::string(size_t(length) - t.size(), '0') + t);
    }
    std::string g = dateRule;
    size_t lines = 1;
    bool won = false;
    for (int round = 0; round < 20 && !won; ++round) {
        if (round > 0) {
            EXPECT_EQ(ada.ask("secret")["secretNumber"], "") << "the game knows the number before the end";
            ada.ask("type " + g);
            ASSERT_TRUE(ada.tap("**/Check"));
        }
        for (int i = 0; round > 0 && i < 100 && shown.size() <= lines; ++i) {
            ada.ask("frames 10");
            shown = historyLines(ada.ask("tree **/HistoryScroll/Lines")["tree"]);
        }
        if (round > 0) {
            ASSERT_EQ(shown.size(), ++lines);
        }
        ASSERT_EQ(shown.back()[0], g);
        const int correct = std::atoi(shown.back()[1].c_str()), misplaced = std::atoi(shown.back()[2].c_str());
        won = correct == length;
        std::vector<std::string> keep;
        for (const auto& c : left) {
            const auto k = qv::GuessCheck::counts(g, c);
            if (k && (*k)[0] == correct && (*k)[1] == misplaced) keep.push_back(c);
        }
        left = std::move(keep);
        if (!won) {
            ASSERT_FALSE(left.empty());
            g = left.front();
        }
    }
    ASSERT_TRUE(won);
    for (int i = 0; i < 100 && !ada.present("DailyPanel"); ++i) ada.ask("frames 10");
    ASSERT_TRUE(ada.present("DailyPanel"));
    EXPECT_EQ(ada.ask("secret")["secretNumber"], g);
    EXPECT_EQ(ada.ask("text **/DailyPanel/Card/Number")["text"], "THE NUMBER WAS " + g);
    EXPECT_EQ(ada.ask("state")["stats"]["daily"]["won"], true);
    // The card's result is the server's, as the day's board ranks it (guesses, and the time on its clock).
    for (int i = 0; i < 100 && !ada.present("Row1"); ++i) ada.ask("frames 5");
    EXPECT_EQ(ada.ask("text **/DailyPanel/Card/Board/Row1/Result")["text"], ada.ask("text **/DailyPanel/Card/Result")["text"]);

    // The day is played: a second start shows the note and opens nothing.
    ASSERT_TRUE(ada.tap("**/DailyPanel/Card/Buttons/Home"));
    for (int i = 0; i < 60 && ada.scene() != "MainMenu"; ++i) ada.ask("frames 10");
    ASSERT_TRUE(ada.tap("MainMenu/Buttons/DailyCell/Daily"));
    for (int i = 0; i < 60 && !ada.present("DailyChallenge"); ++i) ada.ask("frames 5");
    EXPECT_EQ(ada.ask("popups")["popups"][0].value("message", "").rfind("Today's challenge is done. Solved in", 0), 0u)
        << ada.ask("popups").dump();
    EXPECT_EQ(ada.scene(), "MainMenu");
}
#endif

#endif

