#pragma once
// A test device of refereed duels that speaks the protocol as a cheating one would, and two of them in a
// duel (the server's tests, one node or several).
#include <asio.hpp>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "services/ServerWire.h"

namespace qvtest {

using nlohmann::json;

// One player's device: its connection, its account and what the room called it. Every frame it heard
// is kept, so a test can look for the opponent's number in all of them.
struct Device {
    std::unique_ptr<ServerWire> wire;
    json account;
    std::string token, participantId;
    std::vector<json> heard;
    std::deque<json> unread;

    Device(asio::io_context& io, uint16_t port, const std::string& name) : wire(std::make_unique<ServerWire>(io, port)) {
        const json a = call({{"op", "signUp"}, {"name", name}});
        account = a["account"];
        token = a.value("token", "");
        EXPECT_EQ(a["protocol"], 2) << "the greeting says the server referees";
    }
    json call(json request) {
        const int id = nextId++;
        request["id"] = id;
        wire->send(request);
        while (auto f = wire->next(5000)) {
            heard.push_back(*f);
            if (f->contains("id") && (*f)["id"] == id) return *f;
            if (f->contains("event")) unread.push_back(*f);
        }
        return json::object();
    }
    // The next event of that name, skipping others (also those that came while a call waited).
    std::optional<json> event(const std::string& name, int ms = 5000) {
        while (!unread.empty()) {
            json f = std::move(unread.front());
            unread.pop_front();
            if (f.value("event", "") == name) return f;
        }
        while (auto f = wire->next(ms)) {
            heard.push_back(*f);
            if (f->value("event", "") == name) return f;
        }
        return std::nullopt;
    }
    // A new connection of the same session, as the game opens after losing its own.
    void reconnect(asio::io_context& io, uint16_t port) {
        wire = std::make_unique<ServerWire>(io, port);
        unread.clear();
        ASSERT_EQ(call({{"op", "resume"}, {"token", token}})["status"], "Ok");
    }
    // Whether any value of any frame heard is exactly `s` (a number travels as a value of its own;
    // random ids may hold the same digits by chance).
    bool heardValue(const std::string& s) const {
        std::function<bool(const json&)> has = [&](const json& j) {
            if (j.is_string()) return j.get<std::string>() == s;
            if (j.is_structured())
                for (const auto& v : j)
                    if (has(v)) return true;
            return false;
        };
        for (const auto& f : heard)
            if (has(f)) return true;
        return false;
    }
    bool heardEvent(const std::string& name) const {
        for (const auto& f : heard)
            if (f.value("event", "") == name) return true;
        return false;
    }
    int nextId = 1;
};

// Two devices in a connected room, their numbers given: `first` moves first, as the server said.
struct Duel {
    Device a, b;
    Device* first = nullptr;
    Device* second = nullptr;
    std::string firstNumber, secondNumber;  // the hidden numbers of the one who moves first and the other
    std::string matchId;
    Duel(asio::io_context& io, uint16_t port, const std::string& numberA, const std::string& numberB)
        : Duel(io, port, port, numberA, numberB) {}
    // Ann on the server at `portA`, Bob at `portB` (two nodes of several: Ann waits, so her node holds the room).
    Duel(asio::io_context& io, uint16_t portA, uint16_t portB, const std::string& numberA, const std::string& numberB)
        : a(io, portA, "Ann"), b(io, portB, "Bob") {
        EXPECT_EQ(a.call({{"op", "quickMatch"}})["status"], "Ok");
        EXPECT_EQ(b.call({{"op", "quickMatch"}})["status"], "Ok");
        for (Device* d : {&a, &b}) {
            auto connected = d->event("roomConnected");
            EXPECT_TRUE(connected);
            if (connected) d->participantId = (*connected)["self"]["participantId"];
        }
        EXPECT_EQ(a.call({{"op", "duelNumber"}, {"number", numberA}})["status"], "Ok");
        EXPECT_EQ(b.call({{"op", "duelNumber"}, {"number", numberB}})["status"], "Ok");
        for (Device* d : {&a, &b}) {
            auto started = d->event("duelStarted");
            EXPECT_TRUE(started);
            if (!started) continue;
            matchId = (*started)["matchId"];
            EXPECT_EQ((*started)["digits"], 3);
            EXPECT_EQ((*started)["turnMs"], 31000);
            first = (*started)["turn"] == a.participantId ? &a : &b;
        }
        second = first == &a ? &b : &a;
        firstNumber = first == &a ? numberA : numberB;
        secondNumber = first == &a ? numberB : numberA;
    }
};

// A guess of a duel, by the one who moves first or the other, and the counts the server must give it
// (against the other player's number).
struct Move {
    bool byFirst;
    std::string guess;
    int correct, misplaced;
};

// Four moves that miss, for numbers with no digit in 1, 2 or 3: each player's marks against the other's
// number by the game's rules, whoever moves first.
inline std::vector<Move> missingMoves(const Duel& d) {
    return {{true, "111", 0, 0},
            {false, "123", 0, 0},
            {true, d.secondNumber.substr(0, 2) + "0", 2, 0},
            {false, d.firstNumber.substr(1, 2) + d.firstNumber.substr(0, 1), 0, 3}};
}

// Plays `moves` in turn, each claiming nonsense counts: the server marks every guess itself and tells
// both players, and hands the turn over.
inline void playMoves(Duel& d, const std::vector<Move>& moves) {
    for (const Move& m : moves) {
        Device& by = m.byFirst ? *d.first : *d.second;
        Device& other = m.byFirst ? *d.second : *d.first;
        const json a = by.call({{"op", "duelGuess"}, {"guess", m.guess}, {"correct", 3}, {"misplaced", 0}});
        ASSERT_EQ(a["status"], "Ok") << m.guess;
        EXPECT_EQ(a["correct"], m.correct) << m.guess;
        EXPECT_EQ(a["misplaced"], m.misplaced) << m.guess;
        for (Device* dev : {&by, &other}) {
            auto e = dev->event("duelGuess");
            ASSERT_TRUE(e) << m.guess;
            EXPECT_EQ((*e)["by"], by.participantId);
            EXPECT_EQ((*e)["guess"], m.guess);
            EXPECT_EQ((*e)["correct"], m.correct);
            EXPECT_EQ((*e)["misplaced"], m.misplaced);
            EXPECT_EQ((*e)["turn"], other.participantId);
        }
    }
}

}  // namespace qvtest
