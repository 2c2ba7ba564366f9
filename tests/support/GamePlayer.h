#pragma once
// One game process in headless mode, driven through its automation commands as a player would: the
// duel scenarios (one server, a cluster) play with two or three of them. The other scenarios drive
// theirs with askGame.
#include <signal.h>

#include <fstream>
#include <memory>
#include <utility>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/Eventually.h"
#include "support/Subprocess.h"

namespace qvtest {

// Sends one automation command to a game process and reads its answer line: a JSON object (an empty
// one, and a failed expectation, when none comes within `timeoutMs` or it is no JSON). `who` names the
// game in the message.
inline nlohmann::json askGame(Subprocess& p, const std::string& cmd, const std::string& who = {}, int timeoutMs = 20000) {
    p.send(cmd);
    const std::string line = p.readLine(timeoutMs);
    EXPECT_FALSE(line.empty()) << who << (who.empty() ? "" : ": ") << "no answer to " << cmd;
    nlohmann::json j = nlohmann::json::parse(line, nullptr, false);
    EXPECT_TRUE(line.empty() || !j.is_discarded()) << who << (who.empty() ? "" : ": ") << "not JSON: " << line;
    return j.is_discarded() ? nlohmann::json::object() : j;
}

class GamePlayer {
public:
    // The game this tree built. `servers`: the --server argument; `ca`: the authority to trust for a
    // tls:// server (none: the system's).
    GamePlayer(const std::string& dir, const std::string& servers, const std::string& name, int seed, const std::string& ca = {})
        : dir_(dir), name_(name) {
        std::vector<std::string> argv{QORVEX_BIN, "--headless", "--data-dir", dir, "--seed", std::to_string(seed), "--server", servers};
        if (!ca.empty()) argv.insert(argv.end(), {"--server-ca", ca});
        p_ = std::make_unique<Subprocess>(argv);
        EXPECT_TRUE(ask("today 2026-12-22").value("ok", false));
    }
    nlohmann::json ask(const std::string& cmd) { return askGame(*p_, cmd, name_); }
    std::string scene() { return ask("scene").value("scene", std::string()); }
    bool present(const std::string& n) {
        const nlohmann::json a = ask("find " + n);
        return a.contains("paths") && !a["paths"].empty();
    }
    bool tap(const std::string& path) { return ask("tap " + path).value("handled", false); }
    // A list that has just appeared may still be animating in and not yet take a touch: give it frames.
    bool tapWhenReady(const std::string& path) {
        for (int i = 0; i < 60; ++i) {
            if (tap(path)) return true;
            ask("frames 5");
        }
        return false;
    }
    // The entry of `list` that names `who`, opened from `button`. A list is read once when it opens, and
    // what another node wrote a moment ago (a player's presence, an invitation, a player gone) may not be
    // there yet on a busy machine: close it and open it again, as a player would.
    std::string openListUntilItShows(const std::string& button, const std::string& list, const std::string& who) {
        const auto inTime = patience(60);
        while (inTime()) {
            // The button may be covered a moment (a notice of the invitation that just came, the list
            // still closing): wait for it as a player would.
            if (!tapWhenReady(button)) return {};
            const auto shown = patience(8);
            while (shown()) {
                for (int i = 1; i <= 8; ++i) {
                    const std::string entry = "**/" + list + "/Card/Scroll/Entries/Entry" + std::to_string(i);
                    if (ask("text " + entry).value("text", std::string()).find(who) != std::string::npos) return entry;
                }
                ask("frames 5");
            }
            ask("key back");
            for (int i = 0; i < 40 && present(list); ++i) ask("frames 5");
        }
        return {};
    }
    nlohmann::json run() { return ask("state")["run"]; }
    const std::string& name() const { return name_; }
    nlohmann::json account() {
        std::ifstream in(dir_ + "/network-account.json");
        return nlohmann::json::parse(in, nullptr, false);
    }

    // Consent, title, advert, the sign-in dialog of a new account, and the menu's popups. The menu's
    // popups come once its parts have started, so the menu counts as quiet after two looks in a row. On
    // the real clock: the loading screen waits for the server, and an optimized build runs a fixed number
    // of looks through in a second or two.
    bool toMainMenu() {
        int quiet = 0;
        for (const auto inTime = patience(60); inTime();) {
            const std::string s = scene();
            if (s == "MainMenu" && !present("SignInDialog")) {
                const bool reward = present("Claim reward"), rate = !reward && present("RateUS Popup");
                if (reward) tap("**/Claim reward");
                else if (rate) tap("**/RateUS Popup/Card/Buttons/LATER");
                quiet = !reward && !rate && ask("popups")["popups"].empty() ? quiet + 1 : 0;
                if (quiet == 2) return true;
            } else if (present("ConsentDialog")) {
                tap("**/Done");
            } else if (s == "LandingPage") {
                ask("key any");
            } else if (present("CloseAd")) {
                tap("**/CloseAd");
            } else if (present("SignInDialog")) {
                ask("set **/PlayerName " + name_);
                tap("**/SignInOk");
            }
            ask("frames 6");
        }
        return false;
    }
    // From the main menu to the duel menu.
    bool toDuelMenu() {
        if (!toMainMenu() || !tap("**/DuelOnline")) return false;
        ask("frames 30");
        return scene() == "MultiplayerMenu";
    }
    int quit() {
        ask("quit");
        const int rc = p_->wait();
        p_.reset();
        return rc;
    }
    // The game killed outright, as a player's task manager or a dead battery would.
    void kill() {
        ::kill(p_->pid(), SIGKILL);
        p_->wait();
        p_.reset();
    }

private:
    std::string dir_, name_;
    std::unique_ptr<Subprocess> p_;
};

// Both games run until both show the pre-match card of one room (the server paired them, or an
// invitation was taken), and on until the card's labels are filled: a screen loaded at the end of a
// frame fills them when its parts start, a frame later.
inline void bothInMatch(GamePlayer& a, GamePlayer& b) {
    const auto waiting = patience();
    while (waiting() && (a.scene() != "MultiplayerMatch" || b.scene() != "MultiplayerMatch")) {
        a.ask("frames 2");
        b.ask("frames 2");
    }
    ASSERT_EQ(a.scene(), "MultiplayerMatch");
    ASSERT_EQ(b.scene(), "MultiplayerMatch");
    a.ask("frames 3");
    b.ask("frames 3");
}

// Both wait out the pre-match countdown, into the duel itself (relayed, each holds the number the other
// chose by then).
inline void pastPreMatch(GamePlayer& a, GamePlayer& b) {
    for (int i = 0; i < 200 && (a.present("PreMatch") || b.present("PreMatch")); ++i) {
        a.ask("frames 20");
        b.ask("frames 20");
    }
    a.ask("wait 4");
    b.ask("wait 4");
}

// A duel from play open to its end: on each turn `loser` guesses wrong and `winner` the loser's number,
// which the test reads from the loser's own `secret`. Where the server referees the duel (`refereed`),
// neither game holds the other's number before the end (`secretNumber` ""); relayed, each holds it from
// the start; after the end, each holds it. Then the winner's game shows the win, the loser's the loss
// with the winning guess. The guesses each made, as its run counted them: {winner's, loser's}.
inline std::pair<int, int> playDuelOut(GamePlayer& winner, GamePlayer& loser, bool refereed) {
    const std::string loserNumber = loser.ask("secret")["playerNumber"], winnerNumber = winner.ask("secret")["playerNumber"];
    const std::string wrong = winnerNumber == "999" ? "998" : "999";
    const auto inTime = patience();
    while (inTime() && !(loser.run()["alreadyFinished"] && winner.run()["alreadyFinished"])) {
        for (GamePlayer* p : {&loser, &winner}) {
            const nlohmann::json r = p->run();
            if (r["alreadyFinished"] || r["playerTurn"] != 0 || r["changingTurns"]) continue;
            const std::string other = p == &winner ? loserNumber : winnerNumber;
            EXPECT_EQ(p->ask("secret")["secretNumber"], refereed ? std::string() : other)
                << p->name() << (refereed ? " holds its opponent's number before the end" : " lacks its opponent's number");
            // A check while a refereed guess is at the server is not taken (one guess there at a time).
            p->ask("type " + (p == &winner ? loserNumber : wrong));
            p->tap("**/Check");
        }
        loser.ask("frames 10");
        winner.ask("frames 10");
    }
    loser.ask("wait 8");
    winner.ask("wait 8");
    EXPECT_TRUE(winner.present("PvpSuccessPanel"));
    EXPECT_TRUE(loser.present("PvpFailedPanel"));
    EXPECT_EQ(loser.ask("text **/OpponentPanel/LastGuess/Guess")["text"], loserNumber);
    EXPECT_EQ(loser.ask("secret")["secretNumber"], winnerNumber);
    EXPECT_EQ(winner.ask("secret")["secretNumber"], loserNumber);
    return {winner.run()["tries"].get<int>(), loser.run()["tries"].get<int>()};
}

// Until neither game shows its refereed duel held (`**/OpponentPanel/Away`: the opponent away, or the
// game reconnecting), within 20 s; whether it came to that.
inline bool duelGoesOn(GamePlayer& a, GamePlayer& b) {
    for (const auto back = patience(20); back() && (a.present("Away") || b.present("Away"));) {
        a.ask("frames 6");
        b.ask("frames 6");
    }
    return !a.present("Away") && !b.present("Away");
}

// The same from the pre-match card of both games, where each first sees the other by name.
inline std::pair<int, int> duelWonBy(GamePlayer& winner, GamePlayer& loser, bool refereed = false) {
    EXPECT_EQ(winner.ask("text **/PreMatch/Card/Versus/OpponentSide/Name")["text"], loser.name());
    EXPECT_EQ(loser.ask("text **/PreMatch/Card/Versus/OpponentSide/Name")["text"], winner.name());
    pastPreMatch(loser, winner);
    return playDuelOut(winner, loser, refereed);
}

}  // namespace qvtest
