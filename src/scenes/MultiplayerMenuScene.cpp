#include "scenes/MultiplayerMenuScene.h"

#include "online/RobotInvoker.h"
#include "online/CreateMatchOverlay.h"
#include "online/Invitations.h"
#include "online/MultiPlayerManager.h"
#include "platform/GameServices.h"
#include "scenes/MenuChrome.h"
#include "game/sound/AudioManager.h"
#include "app/navigation/PreviousSceneLoader.h"
#include "ui/Widgets.h"

namespace qv {

namespace {

// A wide menu button with an icon on its left.
KitButton* wideButton(GameObject* root, const std::string& name, const std::string& caption, const std::string& icon,
                      bool primary, float y, float h, float fontSize) {
    auto* b = widgets::button(root, name, caption, primary, fontSize);
    b->gameObject()->rect.setBox(140, y, 800, h);
    const float side = h * 0.42f;
    widgets::icon(b->gameObject(), "Icon", icon, primary ? palette::bgTop : palette::accent)
        ->gameObject()
        ->rect.setBox(56, (h - side) / 2, side, side);
    // The caption keeps clear of the icon.
    if (GameObject* t = b->gameObject()->findChild("Text")) t->rect.stretch(56 + side + 20, 0, 56, 0);
    return b;
}

// Who plays: the player on the left, the opponent still to be found on the right.
void matchCard(GameObject* root, GameServices* gs) {
    auto* card = widgets::panel(root, "MatchCard", palette::panel);
    card->rect.setBox(60, 380, 960, 470);
    std::string name = "YOU";
    if (gs)
        if (auto u = gs->currentUser(); u && !u->name.empty()) name = u->name;

    auto side = [card](const std::string& group, const std::string& icon, Color tint, const std::string& caption,
                       float x) {
        auto* g = GameObject::create(group, card);
        g->rect.setBox(x, 50, 360, 370);
        auto* disc = widgets::panel(g, "Avatar", palette::raised, 110);
        disc->rect.setBox(70, 0, 220, 220);
        widgets::icon(disc, "Icon", icon, tint)->gameObject()->rect.setBox(45, 45, 130, 130);
        auto* l = widgets::label(g, "Name", caption, 44, true);
        l->gameObject()->rect.setBox(0, 250, 360, 80);
    };
    side("Player", "user", palette::accent, name, 40);
    side("Opponent", "help", palette::textDim, "???", 560);
    auto* vs = widgets::label(card, "Versus", "VS", 88, true, palette::misplaced);
    vs->gameObject()->rect.setBox(380, 110, 200, 140);
    auto* medals = GameObject::create("MedalsNote", card);
    medals->rect.setBox(0, 380, 960, 70);
    auto* note = widgets::label(medals, "Text", "Win duels to earn medals", 34, false, palette::textDim);
    note->raycastTarget = false;
}

// The waiting card over the dimmed menu, hidden until a room is asked for.
CreateMatchOverlay* waitingOverlay(GameObject* root) {
    auto* o = GameObject::create("CreatnMatchOverlay", root);
    o->rect.stretch();
    auto* dim = o->addComponent<Image>();
    dim->shape = Image::Shape::Solid;
    dim->color = palette::dim;  // nothing under the card can be pressed while it waits
    auto* card = widgets::panel(o, "Card", palette::raised);
    card->rect.anchorAt(0.5f, 0.5f, 900, 640);
    auto* title = widgets::label(card, "Title", "ONLINE DUEL", 64, true);
    title->gameObject()->rect.setBox(40, 40, 820, 100);
    widgets::icon(card, "Spinner", "globe", palette::accent)->gameObject()->rect.setBox(385, 170, 130, 130);
    auto* status = widgets::label(card, "Status", CreateMatchOverlay::kCreating, 44, true, palette::textDim);
    status->gameObject()->rect.setBox(40, 330, 820, 110);
    auto* cancel = widgets::button(card, "Cancel", "CANCEL", false, 52);
    cancel->gameObject()->rect.setBox(230, 480, 440, 120);
    auto* overlay = o->addComponent<CreateMatchOverlay>();
    overlay->status = status;
    cancel->onClick.add(overlay, [overlay] { overlay->cancelMatch(); });
    return overlay;
}

}  // namespace

void buildMultiplayerMenuScene(const ScreenContext& ctx) {
    ctx.navigation();
    ctx.duels();
    auto* root = widgets::screenRoot("MultiplayerMenu");
    menu::topBar(root, "ONLINE DUEL");
    root->addComponent<SetInvites>();
    auto* invoker = root->addComponent<RobotInvoker>();

    // The invitations waiting for the player, on a round button in the corner.
    auto* invitesBtn = widgets::iconButton(root, "Invites", "mail", palette::accent);
    invitesBtn->gameObject()->rect.setBox(930, 50, 110, 110);
    auto* badge = widgets::panel(invitesBtn->gameObject(), "Badge", palette::danger, 28);
    badge->rect.setBox(62, -8, 56, 56);
    auto* count = widgets::label(badge, "Count", "0", 32, true);
    count->raycastTarget = false;
    auto* invites = invitesBtn->gameObject()->addComponent<Invites>();
    invites->countText = count;
    invites->badge = badge;
    invitesBtn->onClick.add(invites, [invites] {
        AudioManager::PlaySound("MenuClick");
        invites->openInbox();
    });

    menu::wallet(root, 220);
    matchCard(root, ctx.services());

    auto* overlay = waitingOverlay(root);
    Ref<CreateMatchOverlay> overlayRef(overlay);
    auto showWaiting = [overlayRef] {
        if (CreateMatchOverlay* o = overlayRef.get()) o->showOverlay();
    };

    auto* quick = wideButton(root, "QuickMatch", "QUICK MATCH", "play", true, 930, 200, 72);
    quick->idleLoop = true;
    quick->startIdle();
    quick->onClick.add(invoker, [ctx, invoker, showWaiting] {
        AudioManager::PlaySound("MenuClick");
        ctx.duels().QuickMatch();
        invoker->startInvoker();
        showWaiting();
    });

    auto* friendBtn = wideButton(root, "InviteFriend", "INVITE FRIEND", "user", false, 1170, 150, 56);
    friendBtn->onClick.add(friendBtn, [ctx, showWaiting] {
        AudioManager::PlaySound("MenuClick");
        ctx.duels().InviteFriend();
        showWaiting();
    });

    auto* inboxBtn = wideButton(root, "Inbox", "Invites Inbox", "mail", false, 1360, 150, 56);
    GameObject* inboxCaption = inboxBtn->gameObject()->findChild("Text");
    auto* inboxCount = (inboxCaption ? inboxCaption : inboxBtn->gameObject())->addComponent<InvitesInboxCount>();
    inboxBtn->onClick.add(inboxCount, [inboxCount, showWaiting] {
        AudioManager::PlaySound("MenuClick");
        inboxCount->openInbox();
        showWaiting();
    });

    auto* hint = widgets::label(root, "Hint", "Two players, one hidden number each: the first to crack the other's wins.",
                                36, false, palette::textDim);
    hint->gameObject()->rect.setBox(100, 1580, 880, 130);
    // The waiting card covers everything else on the screen.
    overlay->gameObject()->setAsLastSibling();
}

}  // namespace qv
