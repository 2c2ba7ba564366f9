// How long a returning player waits from starting the game to the main menu on screen.
//
// Makes a returning player's data folder (one headless first start: consent, title, sign-in), then starts
// `qorvex --offscreen --real-clock` on it several times and plays the start-up as an impatient player would:
// every key and tap at the first frame it can count. Prints, per stage, when it was first on screen, and the
// CPU time the game used until the menu was drawn, which is the part the waits by design do not explain.
#include <CLI/CLI.hpp>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/Subprocess.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

double nowMs() {
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

class Game {
public:
    explicit Game(std::vector<std::string> argv) : p_(argv) {}
    json ask(const std::string& cmd) {
        p_.send(cmd);
        const std::string line = p_.readLine(30000);
        if (line.empty()) throw std::runtime_error("no answer to '" + cmd + "'");
        return json::parse(line);
    }
    std::string scene() { return ask("scene").value("scene", ""); }
    bool present(const std::string& name) { return !ask("find " + name).value("paths", json::array()).empty(); }
    bool tap(const std::string& path) { return ask("tap " + path).value("handled", false); }
    int quit(rusage* usage) {
        p_.send("quit");
        p_.closeInput();
        return p_.wait(usage);
    }

private:
    qvtest::Subprocess p_;
};

// One first start on the simulated clock, so the folder holds a signed-in player who has seen the menu.
bool makeReturningPlayer(const std::string& exe, const std::string& dir) {
    Game g({exe, "--headless", "--data-dir", dir});
    for (int i = 0; i < 2000; ++i) {
        const std::string s = g.scene();
        if (s == "MainMenu") {
            g.ask("frames 30");
            if (g.present("Claim reward")) g.tap("**/Claim reward");
            g.ask("frames 30");
            return g.quit(nullptr) == 0;
        }
        if (g.present("ConsentDialog")) g.tap("**/Done");
        else if (s == "LandingPage") g.ask("key any");
        else if (g.present("CloseAd")) g.tap("**/CloseAd");
        else if (g.present("SignInDialog")) {
            g.ask("set **/PlayerName Returning");
            g.tap("**/SignInOk");
        }
        g.ask("frames 6");
    }
    return false;
}

struct Run {
    std::map<std::string, double> firstSeenMs;  // since the process was started
    double menuMs = 0, cpuMs = 0;
};

Run measure(const std::string& exe, const std::string& dir) {
    Run r;
    const double t0 = nowMs();
    Game g({exe, "--offscreen", "--real-clock", "--window", "540x960", "--data-dir", dir});
    std::string last;
    for (int i = 0; i < 3000; ++i) {
        const std::string s = g.scene();
        if (s != last) r.firstSeenMs.emplace(s, nowMs() - t0), last = s;
        // A scene is in place, and painted, at the end of the frame that loaded it.
        if (s == "MainMenu") {
            r.menuMs = nowMs() - t0;
            break;
        }
        if (s == "LandingPage") g.ask("key any");
        else if (g.present("CloseAd")) g.tap("**/CloseAd");
        else if (g.present("ConsentDialog")) g.tap("**/Done");
        else g.ask("frames 1");
    }
    rusage u{};
    g.quit(&u);
    r.cpuMs = (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
    return r;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    std::string exe;
    int runs = 5;
    CLI::App app{"Start-up time of a returning player, process start to the main menu drawn."};
    app.add_option("qorvex", exe, "The game binary")->required()->check(CLI::ExistingFile);
    app.add_option("--runs", runs, "Starts to measure (the median is shown)")->check(CLI::Range(1, 100));
    CLI11_PARSE(app, argc, argv);
    exe = fs::absolute(exe).string();

    const fs::path dir = fs::temp_directory_path() / ("qorvex-startup-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    try {
        if (!makeReturningPlayer(exe, dir.string())) {
            std::cerr << "startup_time: the first start did not reach the main menu\n";
            fs::remove_all(dir);
            return 1;
        }
        std::map<std::string, std::vector<double>> seen;
        std::vector<double> menu, cpu;
        for (int i = 0; i < runs; ++i) {
            const Run r = measure(exe, dir.string());
            if (r.menuMs == 0) throw std::runtime_error("a start did not reach the main menu");
            for (auto& [s, t] : r.firstSeenMs) seen[s].push_back(t);
            menu.push_back(r.menuMs);
            cpu.push_back(r.cpuMs);
        }
        std::printf("returning player, offscreen 540x960, real clock, median of %d starts (ms since process start)\n", runs);
        for (const char* s : {"Start", "LandingPage", "AdBreak", "Loading", "MainMenu"})
            if (seen.count(s)) std::printf("  %-12s on screen at %7.1f\n", s, median(seen[s]));
        std::printf("  main menu drawn at %7.1f ms\n", median(menu));
        std::printf("  CPU time of the game (whole run, exit included): %.1f ms\n", median(cpu));
    } catch (const std::exception& e) {
        std::cerr << "startup_time: " << e.what() << "\n";
        fs::remove_all(dir);
        return 1;
    }
    fs::remove_all(dir);
    return 0;
}
