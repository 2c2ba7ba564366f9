// Invitations reaching the game: the "MatchInvite" popup, its answers, and an invitation accepted
// outside the game that waits for the end of the start-up load.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "engine/Prefs.h"
#include "frontend/headless/Automation.h"
#include "engine/SceneManager.h"
#include "online/MultiPlayerManager.h"
#include "platform/Deployment.h"
#include "game/rules/DuelLink.h"
#include "scenes/LoadingScene.h"
#include "support/ProfileFixture.h"
#include "ui/NotificationCenter.h"
#include "ui/UiSystem.h"

namespace qv::test {
namespace {

using Invitation = GameServices::Invitation;

struct Invitations : ProfileFixture {
    MultiPlayerManager* m = nullptr;
    size_t acceptsBeforeMenu = 99;
    void SetUp() override {
        ProfileFixture::SetUp();
        UiSystem::install();
        Application::clearQuit();
        Prefs::open(dir + "/prefs.json");
        Deployment::reset();
        m = MultiPlayerManager::get();
        SceneManager::registerScene("Loading", [] { buildLoadingScene(ScreenContext()); });
        SceneManager::registerScene("MainMenu", [this] {
            acceptsBeforeMenu = gs->callsOf("acceptInvitation").size();
            GameObject::create("MainMenuRoot");
        });
    }
    void TearDown() override {
        SceneManager::reset(true);
        Deployment::reset();
        DuelLink::setInstance(nullptr);
        ProfileFixture::TearDown();
    }
    void run(int frames = 4) {
        for (int i = 0; i < frames; ++i) {
            Engine::get().frame(16667);
            gs->deliver();
        }
    }
    static Invitation invitation(const std::string& id, const std::string& inviter, bool hasInviter = true) {
        Invitation inv{id, std::nullopt};
        if (hasInviter) inv.inviter = GameServices::Participant{"p-" + id, inviter, std::nullopt};
        return inv;
    }
    // The client's handler as PlayGame set it at start-up.
    void arrive(const Invitation& inv, bool autoAccept = false) {
        ASSERT_TRUE(gs->invitationHandler);
        gs->invitationHandler(inv, autoAccept);
    }
    void startUp() {
        signIn();
        pg->startUp();
        ASSERT_EQ(gs->callsOf("setInvitationHandler").size(), 1u);
    }
    static std::vector<NotificationCenter::OnShow> popups() { return NotificationCenter::instance()->onShow(); }
};

TEST_F(Invitations, AnInvitationIsOfferedForFourSecondsWithWhoSentIt) {
    startUp();
    run();
    const std::pair<const char*, Invitation> cases[] = {
        {"Invited by Bob", invitation("i1", "Bob")},
        {"Invited by Someone", invitation("i2", "")},
        {"Invited by Someone", invitation("i3", "", false)},
    };
    for (const auto& [message, inv] : cases) {
        SCOPED_TRACE(message);
        gs->calls.clear();
        arrive(inv);
        EXPECT_EQ(gs->callsOf("getAllInvitations").size(), 1u);  // the count is refreshed first
        auto shown = popups();
        ASSERT_EQ(shown.size(), 1u);
        const auto& r = shown[0].req;
        EXPECT_EQ(r.templateName, "MatchInvite");
        EXPECT_EQ(r.title, "Invitaion");
        EXPECT_EQ(r.message, message);
        EXPECT_EQ(r.buttonNames, (std::vector<std::string>{"Accept", "Decline"}));
        EXPECT_EQ(r.buttonTexts, (std::vector<std::string>{"", ""}));
        EXPECT_FLOAT_EQ(r.lifetime, 4);
        run(4 * 60 + 10);  // unanswered, it goes by itself
        EXPECT_TRUE(popups().empty());
        EXPECT_TRUE(gs->callsOf("acceptInvitation").empty());
        EXPECT_TRUE(gs->callsOf("declineInvitation").empty());
    }
}

// Two invitations 0.3 s apart: one card, for the later one, and its buttons answer that one. A touch finds
// the card by its path, as the automation's `tap` does.
TEST_F(Invitations, TheAnswersGoToTheLatestInvitation) {
    startUp();
    run();
    auto tapOnCard = [](const std::string& name) {
        UiSystem::layout();
        GameObject* b = Automation::resolve("Notifications/MatchInvite/Card/Buttons/" + name);
        return b && UiSystem::tapElement(b);
    };
    arrive(invitation("first", "Bob"));
    run(18);
    arrive(invitation("second", "Cy"));
    run(20);  // the card scales in
    ASSERT_EQ(popups().size(), 1u);
    EXPECT_EQ(popups()[0].req.message, "Invited by Cy");
    EXPECT_TRUE(NotificationCenter::instance()->queued().empty());
    ASSERT_TRUE(tapOnCard("Accept"));
    run(2);
    ASSERT_EQ(gs->callsOf("acceptInvitation").size(), 1u);
    EXPECT_EQ(gs->callsOf("acceptInvitation")[0].id, "second");
    EXPECT_NE(m->roomState(), MultiPlayerManager::RoomState::Left);
    EXPECT_TRUE(popups().empty());

    arrive(invitation("third", "Di"));
    run(20);
    ASSERT_TRUE(tapOnCard("Decline"));
    run(2);
    ASSERT_EQ(gs->callsOf("declineInvitation").size(), 1u);
    EXPECT_EQ(gs->callsOf("declineInvitation")[0].id, "third");
}

TEST_F(Invitations, DuringAConnectedDuelNoPopupButTheCountIsRefreshed) {
    startUp();
    run();
    m->OnPeersConnected({"p_2"});
    gs->calls.clear();
    gs->invitations = {invitation("late", "Bob")};
    arrive(invitation("late", "Bob"));
    gs->deliver();
    EXPECT_TRUE(popups().empty());
    EXPECT_EQ(m->invitationsCount, 1);
    EXPECT_TRUE(gs->callsOf("acceptInvitation").empty());
}

TEST_F(Invitations, OneAcceptedOutsideTheGameIsAcceptedOnceAfterTheCloudLoadBeforeTheMenu) {
    for (const auto status : {GameServices::Status::Success, GameServices::Status::Failure}) {
        SCOPED_TRACE(status == GameServices::Status::Success ? "cloud load succeeded" : "cloud load failed");
        gs->calls.clear();
        gs->status = status;
        acceptsBeforeMenu = 99;
        pg->isCloudDataLoaded = false;
        startUp();
        arrive(invitation("outside", "Bob"), true);
        EXPECT_TRUE(pg->hasInvitation);
        EXPECT_TRUE(popups().empty());
        EXPECT_TRUE(gs->callsOf("acceptInvitation").empty());
        run(8);
        EXPECT_EQ(acceptsBeforeMenu, 1u);
        EXPECT_FALSE(pg->hasInvitation);
        ASSERT_EQ(gs->callsOf("acceptInvitation").size(), 1u);
        EXPECT_EQ(gs->callsOf("acceptInvitation")[0].id, "outside");
        gs->invitationHandler = nullptr;
    }
}

}  // namespace
}  // namespace qv::test
