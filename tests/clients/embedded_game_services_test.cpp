/*
 * Drives the in-process game services client against a real database in the fixture's test
 * directory, with the UI and the main loop run by hand, frame by frame. A test asks the client for
 * something, runs frames and then checks what the completion reported. Completions are queued for
 * the main loop, so nothing is answered inside the call itself. Tests that need an account sign in
 * through the dialog first, since saved games, achievements and scores are refused without one. A
 * client opened later on the same directory finds the same account.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <memory>

#include "clients/EmbeddedGameServices.h"
#include "clients/MainLoopDispatcher.h"
#include "clients/SignInDialog.h"
#include "engine/Application.h"
#include "engine/Engine.h"
#include "platform/ServiceIds.h"
#include "services/ServiceTestDir.h"
#include "ui/InputField.h"
#include "ui/PictureStore.h"
#include "ui/Text.h"
#include "ui/UiSystem.h"

using namespace qv;

namespace {

using Status = GameServices::Status;
using Bytes = GameServices::Bytes;

struct EmbeddedTest : ::testing::Test {
    qvtest::ServiceTestDir dir;
    int64_t now = 1'700'000'000'000;

    void SetUp() override {
        Engine::reset();
        UiSystem::install();
        PictureStore::clear();
    }
    void TearDown() override { Engine::reset(); }

    std::shared_ptr<EmbeddedGameServices> client() {
        services::ServiceCore::Options o;
        // Each reading moves the time on by one, so no two readings are equal and records made in
        // one test keep a strict order. The lambda holds a pointer to the fixture, so a client
        // must not outlive it.
        o.clock = [this] { return now++; };
        return std::make_shared<EmbeddedGameServices>(dir.path(), o, contentPath());
    }
    void frames(int n = 1) {
        for (int i = 0; i < n; ++i) Engine::get().frame(16667);
    }
    // The first path segment is looked up as a root object and the rest as one child path. A
    // missing root gives null, and a name without a slash gives the root itself.
    static GameObject* find(const std::string& path) {
        auto slash = path.find('/');
        GameObject* root = GameObject::find(path.substr(0, slash));
        if (!root || slash == std::string::npos) return root;
        return root->findChild(path.substr(slash + 1));
    }
    // Fills the first-start dialog and presses OK as a player would.
    static void answerDialog(const std::string& name, const std::string& email) {
        // The ASSERTs return from this helper but not from the test that called it, so the caller
        // goes on after a failure here.
        auto* d = SignInDialog::current();
        ASSERT_TRUE(d);
        d->playerName->setText(name);
        d->email->setText(email);
        UiSystem::layout();
        ASSERT_TRUE(UiSystem::tapElement(find("SignInDialog/Card/SignInOk")));
    }
    // Signs in through the dialog and lets the completion arrive.
    void signInNew(GameServices& gs, const std::string& name = "Ada") {
        bool ok = false;
        gs.signIn([&](bool r) { ok = r; });
        // The first frame brings up the dialog, and the two after the press let the queued
        // completion run. The e-mail is left empty, which the dialog accepts.
        frames();
        answerDialog(name, "");
        frames(2);
        ASSERT_TRUE(ok);
    }
};

// Counts how often each completion ran.
struct Tally {
    std::map<std::string, int> runs;
    auto hit(const std::string& what) {
        // Taking any arguments lets one lambda stand in for the differing completion signatures.
        // It points back to this Tally, which must outlive the requests it is handed to.
        return [this, what](auto&&...) { ++runs[what]; };
    }
};

}  // namespace

TEST_F(EmbeddedTest, FirstSignInAsksForANameThenLaterStartsGoStraightIn) {
    auto gs = client();
    ASSERT_TRUE(gs->available()) << gs->openError();
    int calls = 0;
    bool result = false;
    gs->signIn([&](bool ok) { ++calls, result = ok; });
    frames(3);
    ASSERT_TRUE(SignInDialog::current());
    EXPECT_EQ(calls, 0);  // waits for the player
    EXPECT_TRUE(find("SignInDialog/Card/PlayerName"));
    EXPECT_TRUE(find("SignInDialog/Card/Email"));

    // A bad entry keeps the dialog up with a reason.
    answerDialog("   ", "");
    // A name made of spaces counts as no name: the press is refused and the sign-in stays pending.
    EXPECT_TRUE(SignInDialog::current());
    EXPECT_FALSE(SignInDialog::current()->error->text().empty());
    // The reason goes as soon as the entry is right, without another press.
    SignInDialog::current()->playerName->setText("Ad");
    EXPECT_TRUE(SignInDialog::current()->error->text().empty());
    answerDialog("Ada", "not an address");
    EXPECT_TRUE(SignInDialog::current());
    EXPECT_EQ(SignInDialog::current()->error->text(), "That e-mail address does not look right.");
    SignInDialog::current()->email->setText("ada@example.or");
    EXPECT_TRUE(SignInDialog::current()->error->text().empty());

    // Return in a field signs in, as OK does.
    auto* d = SignInDialog::current();
    d->email->setText("ada@example.org");
    UiSystem::layout();
    // The tap puts the focus in the field, so that the key press that follows has somewhere to go.
    ASSERT_TRUE(UiSystem::tapElement(find("SignInDialog/Card/Email")));
    UiSystem::keyDown("Return");
    EXPECT_EQ(calls, 0);  // never inside the key press
    frames();
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(result);
    frames(5);
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(SignInDialog::current());

    ASSERT_TRUE(gs->isSignedIn());
    auto user = gs->currentUser();
    ASSERT_TRUE(user);
    EXPECT_EQ(user->name, "Ada");
    EXPECT_EQ(user->email, "ada@example.org");
    EXPECT_EQ(user->avatarUrl, "picture:" + EmbeddedGameServices::pictureKey(user->id));
    EXPECT_TRUE(PictureStore::get(EmbeddedGameServices::pictureKey(user->id)));

    // Signing out ends the session without forgetting the account: the next client on this
    // directory gets in with the same id and no dialog.
    gs->signOut();
    EXPECT_FALSE(gs->isSignedIn());
    EXPECT_FALSE(gs->currentUser());

    // The next start on this device: the same account, no dialog.
    gs.reset();
    auto again = client();
    calls = 0;
    again->signIn([&](bool ok) { ++calls, result = ok; });
    // Both requests must be answered, and combining the results means one failure is enough to
    // leave result false.
    again->signIn([&](bool ok) { ++calls, result = result && ok; });  // a second request while the first runs
    EXPECT_EQ(calls, 0);
    frames();
    EXPECT_FALSE(SignInDialog::current());
    EXPECT_EQ(calls, 2);
    EXPECT_TRUE(result);
    EXPECT_EQ(again->currentUser()->id, user->id);
    frames(3);
    EXPECT_EQ(calls, 2);
}

TEST_F(EmbeddedTest, CancelledDialogFailsTheSignInOnce) {
    auto gs = client();
    int calls = 0;
    bool result = true;
    gs->signIn([&](bool ok) { ++calls, result = ok; });
    frames();
    UiSystem::layout();
    ASSERT_TRUE(UiSystem::tapElement(find("SignInDialog/Card/SignInCancel")));
    // Asking again at once (the login-error popup's "Retry") is a new sign-in with its own dialog.
    int retried = 0;
    // A success adds 1 and a failure 100, so a final value of 1 means one success and no failure,
    // which a plain counter could not tell apart.
    gs->signIn([&](bool ok) { retried += ok ? 1 : 100; });
    frames(3);
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(result);
    EXPECT_FALSE(gs->isSignedIn());
    EXPECT_EQ(retried, 0);
    answerDialog("Ada", "");
    frames(2);
    EXPECT_EQ(retried, 1);
    EXPECT_EQ(calls, 1);
}

TEST_F(EmbeddedTest, EveryCompletionArrivesInALaterFrameExactlyOnce) {
    auto gs = client();
    signInNew(*gs);
    Tally t;
    GameServices::SavedGame game;
    gs->openSavedGame("QorvexData", {}, [&](Status s, const GameServices::SavedGame& g) {
        ++t.runs["open"];
        EXPECT_EQ(s, Status::Success);
        game = g;
    });
    gs->unlockAchievement(ServiceIds::achievement_knock_out, t.hit("unlock"));
    gs->incrementAchievement(ServiceIds::achievement_ability_learner, 1, t.hit("increment"));
    gs->submitScore(ServiceIds::leaderboard_leaderboard, 250, t.hit("submit"));
    gs->loadTopScores(ServiceIds::leaderboard_leaderboard, 10, t.hit("top"));
    gs->loadPlayerRank(ServiceIds::leaderboard_leaderboard, t.hit("rank"));
    gs->getInt("normal", 1, t.hit("getInt"));
    // The player is already signed in, yet this answer is queued like the rest, so a caller sees
    // the same order of events either way.
    gs->signIn(t.hit("signIn"));
    EXPECT_TRUE(t.runs.empty());  // nothing inside the calls
    frames();
    // One name for each request above, eight in all. A completion that did not run leaves no
    // entry, so the size check catches what the loop below would miss.
    EXPECT_EQ(t.runs.size(), 8u);
    for (auto& [what, n] : t.runs) EXPECT_EQ(n, 1) << what;

    // Calls made from inside a completion wait for the frame after.
    int inner = 0;
    // The first frame runs the outer completion, which queues the inner request, and that one
    // waits for the second frame. Running it at once would let a chain of requests hold up a
    // single frame.
    gs->getInt("hard", 0, [&](int) { gs->getInt("hard", 0, [&](int) { ++inner; }); });
    frames();
    EXPECT_EQ(inner, 0);
    frames();
    EXPECT_EQ(inner, 1);
    frames(5);
    EXPECT_EQ(inner, 1);
    for (auto& [what, n] : t.runs) EXPECT_EQ(n, 1) << what;
    EXPECT_EQ(MainLoopDispatcher::pendingCount(), 0u);
}

TEST_F(EmbeddedTest, AnswersCarryTheCoresResults) {
    auto gs = client();
    signInNew(*gs);
    int normal = 0, missing = 0;
    gs->getInt("normal", 1, [&](int v) { normal = v; });
    // An unknown name gives back the caller's default, 42, while "normal" gets the service's 18
    // and not the default 1.
    gs->getInt("nothing", 42, [&](int v) { missing = v; });
    gs->submitScore(ServiceIds::leaderboard_leaderboard, 250);
    // The lower score goes in second, so a board that kept the latest instead of the best would
    // show 100.
    gs->submitScore(ServiceIds::leaderboard_leaderboard, 100);
    // Starts at a value other than the expected one, so a completion that does not arrive fails
    // the check.
    Status unknown = Status::Success;
    gs->unlockAchievement("achievement_nope", [&](Status s) { unknown = s; });
    frames();
    std::vector<GameServices::ScoreEntry> top;
    std::optional<GameServices::ScoreEntry> mine, medals;
    Status medalsStatus = Status::Failure;
    gs->loadTopScores(ServiceIds::leaderboard_leaderboard, 10, [&](Status, const auto& v) { top = v; });
    gs->loadPlayerRank(ServiceIds::leaderboard_leaderboard, [&](Status, const auto& e) { mine = e; });
    gs->loadPlayerRank(ServiceIds::leaderboard_medals_leaderboard, [&](Status s, const auto& e) {
        medalsStatus = s;
        medals = e;
    });
    frames();
    EXPECT_EQ(normal, 18);
    EXPECT_EQ(missing, 42);
    EXPECT_EQ(unknown, Status::NotFound);
    ASSERT_EQ(top.size(), 1u);
    EXPECT_EQ(top[0].playerName, "Ada");
    EXPECT_EQ(top[0].score, 250);
    ASSERT_TRUE(mine);
    EXPECT_EQ(mine->rank, 1);
    EXPECT_EQ(medalsStatus, Status::Success);  // no score there yet is not an error
    EXPECT_FALSE(medals);
}

TEST_F(EmbeddedTest, SavedGameConflictGoesThroughTheGamesHandler) {
    auto gs = client();
    signInNew(*gs);
    GameServices::SavedGame opened, firstOpen;
    auto open = [&](GameServices::ConflictHandler h = {}) {
        // The completion writes to this local, so the answer has to arrive within the one frame
        // run here, conflict handling included.
        Status st = Status::Failure;
        gs->openSavedGame("QorvexData", std::move(h), [&](Status s, const GameServices::SavedGame& g) {
            st = s;
            opened = g;
        });
        frames();
        return st;
    };
    auto commit = [&](const GameServices::SavedGame& g, const std::string& text) {
        Status st = Status::Failure;
        gs->commitSavedGame(g, Bytes(text.begin(), text.end()), [&](Status s, const GameServices::SavedGame&) { st = s; });
        frames();
        return st;
    };
    auto read = [&] {
        Bytes got;
        gs->readSavedGame(opened, [&](Status, const Bytes& b) { got = b; });
        frames();
        return std::string(got.begin(), got.end());
    };

    ASSERT_EQ(open(), Status::Success);
    EXPECT_EQ(read(), "");
    // Keeps the handle of the version before any commit. Two commits later it is out of date,
    // which is how the conflicts below are made.
    firstOpen = opened;
    EXPECT_EQ(commit(opened, "seed 1"), Status::Success);
    ASSERT_EQ(open(), Status::Success);
    EXPECT_EQ(commit(opened, "seed 2"), Status::Success);
    // A commit on the copy opened before: refused, and kept as a conflict.
    EXPECT_EQ(commit(firstOpen, "seed 9"), Status::Failure);

    int handled = 0;
    std::string seenOriginal, seenUnmerged;
    const auto handler = [&](GameServices::ConflictResolver& r, const GameServices::SavedGame& original,
                             const std::optional<Bytes>& originalData, const GameServices::SavedGame& unmerged,
                             const std::optional<Bytes>& unmergedData) {
        ++handled;
        ASSERT_TRUE(originalData && unmergedData);
        seenOriginal.assign(originalData->begin(), originalData->end());
        seenUnmerged.assign(unmergedData->begin(), unmergedData->end());
        EXPECT_NE(original.handle, unmerged.handle);
        // The unmerged copy wins, so the read below gives "seed 9" although "seed 2" was the
        // accepted version, and the second choice must not undo that.
        r.chooseMetadata(unmerged);
        r.chooseMetadata(original);  // only the first choice counts
    };
    ASSERT_EQ(open(handler), Status::Success);
    EXPECT_EQ(handled, 1);
    EXPECT_EQ(seenOriginal, "seed 2");
    EXPECT_EQ(seenUnmerged, "seed 9");
    EXPECT_EQ(read(), "seed 9");
    EXPECT_EQ(commit(opened, "seed 10"), Status::Success);

    // A handler that does not choose leaves the conflict, and the open fails rather than spinning.
    EXPECT_EQ(commit(firstOpen, "stale"), Status::Failure);
    EXPECT_EQ(open([&](auto&, auto&, auto&, auto&, auto&) { ++handled; }), Status::Failure);
    // Up from 1 to 2: the handler is asked once during this open and not again after it declined
    // to choose.
    EXPECT_EQ(handled, 2);

    // Outside bytes and handles never get through unchecked.
    GameServices::SavedGame forged{"QorvexData", "12:abc", 0};
    // The name is that of a real save, so it is the handle, which no open has given out, that gets
    // this refused.
    EXPECT_EQ(commit(forged, "x"), Status::Failure);
    EXPECT_EQ(commit(opened, std::string((1 << 20) + 1, 'x')), Status::Failure);
}

TEST_F(EmbeddedTest, WithoutSignInCallsSayNotSignedIn) {
    auto gs = client();
    Status open = Status::Success, unlock = Status::Success, submit = Status::Success;
    gs->openSavedGame("QorvexData", {}, [&](Status s, const auto&) { open = s; });
    gs->unlockAchievement(ServiceIds::achievement_knock_out, [&](Status s) { unlock = s; });
    gs->submitScore(ServiceIds::leaderboard_leaderboard, 5, [&](Status s) { submit = s; });
    frames();
    EXPECT_EQ(open, Status::NotSignedIn);
    EXPECT_EQ(unlock, Status::NotSignedIn);
    EXPECT_EQ(submit, Status::NotSignedIn);
}

TEST_F(EmbeddedTest, ACorruptDatabaseLeavesTheServiceUnavailableNotCrashed) {
    {
        // The stream is a temporary that closes at the end of this statement, so the bytes are in
        // the file before the client opens it.
        std::ofstream(dir.file(EmbeddedGameServices::kDatabaseFile), std::ios::binary) << std::string(4096, '\x7f');
    }
    auto gs = client();
    EXPECT_FALSE(gs->available());
    EXPECT_FALSE(gs->openError().empty());
    int calls = 0;
    bool result = true;
    int hard = 0;
    Status open = Status::Success;
    gs->signIn([&](bool ok) { ++calls, result = ok; });
    gs->getInt("hard", 5, [&](int v) { hard = v; });
    gs->openSavedGame("QorvexData", {}, [&](Status s, const auto&) { open = s; });
    EXPECT_EQ(calls, 0);
    frames(2);
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(result);
    EXPECT_EQ(hard, 5);  // the default, as with no remote value
    // The broken database is reported ahead of the missing sign-in: on a working one this call
    // would answer NotSignedIn.
    EXPECT_EQ(open, Status::Failure);
    // Nothing is expected of the screens here beyond returning without a crash when there is no
    // data to show.
    gs->showAchievementsUI();
    gs->showLeaderboardUI(ServiceIds::leaderboard_leaderboard);
    frames();
}

TEST_F(EmbeddedTest, AchievementAndLeaderboardScreens) {
    auto gs = client();
    signInNew(*gs, "Ada");
    // Other players on this database, so the board has company and ties.
    auto core = gs->core();
    for (int i = 0; i < 11; ++i) {
        // Goes straight to the core, since the client submits for the signed-in account. The
        // scores run from 1000 to 1010, so Player10 leads and Ada's 10 comes last.
        auto a = core->accounts().create("Player" + std::to_string(i));
        ASSERT_TRUE(core->leaderboards().submit(a.value.id, ServiceIds::leaderboard_leaderboard, 1000 + i).ok());
    }
    // Two of four steps are shown as 2/4 and do not count in the summary, where the knock-out
    // unlock is the 1 of 14.
    gs->incrementAchievement(ServiceIds::achievement_ability_learner, 2);
    gs->unlockAchievement(ServiceIds::achievement_knock_out);
    gs->submitScore(ServiceIds::leaderboard_leaderboard, 10);
    frames();

    gs->showAchievementsUI();
    frames();
    UiSystem::layout();
    ASSERT_TRUE(find("AchievementsView"));
    auto* steps = find(std::string("AchievementsView/Card/Scroll/Achievements/") +
                       ServiceIds::achievement_ability_learner + "/Steps");
    ASSERT_TRUE(steps);
    EXPECT_EQ(steps->getComponent<Text>()->text(), "2/4");
    EXPECT_EQ(find("AchievementsView/Card/Summary")->getComponent<Text>()->text(), "1 of 14 unlocked");
    ASSERT_TRUE(UiSystem::tapElement(find("AchievementsView/Card/CloseView")));
    frames();
    EXPECT_FALSE(find("AchievementsView"));

    gs->showLeaderboardUI(ServiceIds::leaderboard_leaderboard);
    frames();
    UiSystem::layout();
    ASSERT_TRUE(find("LeaderboardView"));
    EXPECT_EQ(find("LeaderboardView/Card/Entries/Row1/Name")->getComponent<Text>()->text(), "Player10");
    EXPECT_TRUE(find("LeaderboardView/Card/Entries/Row10"));
    EXPECT_FALSE(find("LeaderboardView/Card/Entries/Row11"));
    // Ada is 12th: her own line sits below the top ten, marked as hers.
    auto* own = find("LeaderboardView/Card/Own/PlayerRow");
    ASSERT_TRUE(own);
    EXPECT_EQ(own->findChild("Rank")->getComponent<Text>()->text(), "12");
    EXPECT_EQ(own->findChild("Name")->getComponent<Text>()->text(), "Ada (you)");
    EXPECT_TRUE(own->findChild("Avatar/Picture"));  // the generated picture is in the PictureStore

    // The medals tab shows the other board, empty so far.
    ASSERT_TRUE(UiSystem::tapElement(find(std::string("LeaderboardView/Card/Tabs/") +
                                          ServiceIds::leaderboard_medals_leaderboard)));
    frames();
    UiSystem::layout();
    ASSERT_TRUE(find("LeaderboardView/Card/Empty"));
    EXPECT_EQ(find("LeaderboardView/Card/Title")->getComponent<Text>()->text(), "Medals");
    ASSERT_TRUE(UiSystem::tapElement(find("LeaderboardView/Card/CloseView")));
    frames();
    EXPECT_FALSE(find("LeaderboardView"));

    // An unknown board opens no screen at all, rather than an empty one.
    gs->showLeaderboardUI("no_such_board");
    frames();
    EXPECT_FALSE(find("LeaderboardView"));
}
