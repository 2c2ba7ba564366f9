#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <SDL2/SDL.h>
#include <SDL2/SDL_ttf.h>

#include <cstdlib>
#include <filesystem>

#include "engine/Application.h"
#include "engine/AtomicFile.h"
#include "engine/Engine.h"
#include "frontend/sdl/FontSet.h"
#include "frontend/sdl/IconShapes.h"
#include "frontend/sdl/SdlFrontend.h"
#include "frontend/sdl/SdlRenderer.h"
#include "frontend/sdl/SpriteTable.h"
#include "frontend/sdl/TextPainter.h"
#include "sdl/PngRead.h"
#include "sdl/TestScreen.h"
#include "ui/UiSystem.h"
#include "support/TempDir.h"

namespace qv {
namespace {

constexpr uint32_t kLetterboxRgb = 0x080C1C;

uint32_t rgb(const Pixels& p, int x, int y) { return p.at(x, y) >> 8; }
int channel(uint32_t rgb, int shift) { return static_cast<int>((rgb >> shift) & 0xFF); }
bool near(uint32_t a, uint32_t b, int tol) {
    for (int s : {0, 8, 16})
        if (std::abs(channel(a, s) - channel(b, s)) > tol) return false;
    return true;
}
// The background gradient at canvas row y, as the screen root paints it.
uint32_t background(int y, int h = 1920) {
    const float t = (static_cast<float>(y) + 0.5f) / static_cast<float>(h);
    const Color c = {static_cast<uint8_t>(std::lround(palette::bgTop.r + (palette::bgBottom.r - palette::bgTop.r) * t)),
                     static_cast<uint8_t>(std::lround(palette::bgTop.g + (palette::bgBottom.g - palette::bgTop.g) * t)),
                     static_cast<uint8_t>(std::lround(palette::bgTop.b + (palette::bgBottom.b - palette::bgTop.b) * t)), 255};
    return (uint32_t(c.r) << 16) | (uint32_t(c.g) << 8) | c.b;
}

class Frontend : public ::testing::Test {
protected:
    void SetUp() override {
        Engine::reset();
        UiSystem::install();
    }
    void TearDown() override {
        fe_.reset();
        Engine::reset();
        Application::clearQuit();
    }
    SdlFrontend& open(int w = 1080, int h = 1920) {
        fe_ = std::make_unique<SdlFrontend>();
        SdlOptions o;
        o.offscreen = true;
        o.audio = false;
        o.windowW = w;
        o.windowH = h;
        EXPECT_TRUE(fe_->open(o));
        return *fe_;
    }
    static void frames(int n) {
        for (int i = 0; i < n; ++i) Engine::get().frame(16667);
    }
    std::unique_ptr<SdlFrontend> fe_;
};

TEST_F(Frontend, ScreenshotOfTheTestScreen) {
    SdlFrontend& fe = open();
    auto s = qvtest::buildTestScreen();
    frames(60);       // fireworks and snow under way
    s.view->show();
    frames(9);        // the popup half way through its scale-in
    Pixels px;
    std::string err;
    ASSERT_TRUE(fe.capture(px, &err)) << err;
    ASSERT_EQ(px.w, 1080);
    ASSERT_EQ(px.h, 1920);

    // The file holds exactly those pixels, in a well-formed PNG.
    const qvtest::TempDir dir("screen");
    const std::string file = dir.file("screen.png");
    ASSERT_TRUE(fe.screenshot(file, &err)) << err;
    auto bytes = readWholeFile(file);
    ASSERT_TRUE(bytes);
    Pixels back;
    std::string why;
    ASSERT_TRUE(qvtest::readPng(*bytes, back, why)) << why;
    EXPECT_EQ(back.w, 1080);
    EXPECT_EQ(back.h, 1920);
    EXPECT_TRUE(back.rgba == px.rgba) << "the PNG differs from the canvas";

    // The known label: white glyph pixels, centred in its box (60, 820, 460 x 120).
    int white = 0, minX = 9999, maxX = 0, minY = 9999, maxY = 0;
    for (int y = 800; y < 960; ++y)
        for (int x = 40; x < 540; ++x)
            if (near(rgb(px, x, y), 0xFFFFFF, 24)) {
                ++white;
                minX = std::min(minX, x), maxX = std::max(maxX, x), minY = std::min(minY, y), maxY = std::max(maxY, y);
            }
    EXPECT_GT(white, 3000) << "no text in the known label's box";
    EXPECT_NEAR((minX + maxX) / 2.0, 60 + 230, 8) << "label not centred across";
    EXPECT_NEAR((minY + maxY) / 2.0, 820 + 60, 8) << "label not centred vertically (baseline?)";
    EXPECT_GE(minY, 820);
    EXPECT_LT(maxY, 940);

    // The inactive panel leaves its box showing the background.
    for (int y = 30; y < 120; ++y)
        for (int x = 700; x < 1020; ++x) ASSERT_TRUE(near(rgb(px, x, y), background(y), 2)) << "hidden panel drawn at " << x << "," << y;

    // Scroll rows are cut at the viewport (60, 1420, 460 x 300): just outside it is background again.
    for (int y : {1405, 1417, 1722, 1736})
        for (int x = 80; x < 500; x += 7) ASSERT_TRUE(near(rgb(px, x, y), background(y), 2)) << "scroll row not clipped at " << x << "," << y;
    // ...while inside it rows are drawn.
    EXPECT_FALSE(near(rgb(px, 290, 1430), background(1430), 2));

    // The picture from the store, its green middle drawn as given.
    EXPECT_TRUE(near(rgb(px, 948, 658), 0x00FF00, 8)) << std::hex << rgb(px, 948, 658);
    // The popup is mid scale-in: smaller than its box, so the box's corner is still background.
    EXPECT_TRUE(near(rgb(px, 66, 1748), background(1748), 2));
    EXPECT_FALSE(near(rgb(px, 290, 1760), background(1760), 2));
}

TEST_F(Frontend, RepaintingAnUnchangedScreenRasterizesNothing) {
    SdlFrontend& fe = open(540, 960);
    qvtest::buildTestScreen();
    frames(3);
    Pixels a, b;
    ASSERT_TRUE(fe.capture(a, nullptr));
    const auto first = fe.renderer()->stats();
    ASSERT_TRUE(fe.capture(b, nullptr));
    const auto second = fe.renderer()->stats();
    EXPECT_GT(first.textTextures, 10u);
    EXPECT_EQ(second.textRasterized, first.textRasterized);
    EXPECT_EQ(second.masksMade, first.masksMade);
    EXPECT_EQ(second.iconsMade, first.iconsMade);
    EXPECT_TRUE(a.rgba == b.rgba);
    // Kept for a look at the window's default size.
    EXPECT_TRUE(writePng((std::filesystem::temp_directory_path() / "qorvex-test-screen-540.png").string(), b, nullptr));
}

TEST_F(Frontend, CanvasIsFittedAndLetterboxed) {
    struct Case {
        int w, h;
        float scale, ox, oy;
    } cases[] = {{540, 960, 0.5f, 0, 0}, {1080, 1920, 1, 0, 0}, {1000, 960, 0.5f, 230, 0}, {540, 1200, 0.5f, 0, 120}};
    for (const Case& c : cases) {
        const CanvasTransform t = CanvasTransform::fit(c.w, c.h);
        EXPECT_FLOAT_EQ(t.scale, c.scale) << c.w << "x" << c.h;
        EXPECT_FLOAT_EQ(t.ox, c.ox) << c.w << "x" << c.h;
        EXPECT_FLOAT_EQ(t.oy, c.oy) << c.w << "x" << c.h;
        EXPECT_FLOAT_EQ(t.toCanvasX(c.ox + 270), 270 / c.scale);
    }
    SdlFrontend& fe = open(1000, 960);
    widgets::screenRoot("Plain");
    frames(1);
    Pixels px;
    ASSERT_TRUE(fe.capture(px, nullptr));
    // The screen's background reaches the window's sides; a screen without one leaves bars there.
    EXPECT_TRUE(near(rgb(px, 100, 480), background(960), 2));
    EXPECT_TRUE(near(rgb(px, 900, 480), background(960), 2));
    EXPECT_TRUE(near(rgb(px, 500, 480), background(960), 2));
    EXPECT_TRUE(near(rgb(px, 0, 0), background(0), 2));
    GameObject::destroy(GameObject::find("Plain"));
    GameObject::create("Bare");
    frames(1);
    ASSERT_TRUE(fe.capture(px, nullptr));
    EXPECT_EQ(rgb(px, 100, 480), kLetterboxRgb);
    EXPECT_EQ(rgb(px, 900, 480), kLetterboxRgb);
}

// Text layout: lines never pass the width, words move whole, a word wider than the line is cut.
TEST(TextLayout, WrapsByWordsAndBreaksWhereTold) {
    ASSERT_EQ(TTF_Init(), 0);
    {
        FontSet fonts;
        ASSERT_TRUE(fonts.load());
        const SpriteTable sprites = SpriteTable::builtIn();
        TextPainter tp(nullptr, fonts, sprites, {});
        auto text = [](const std::string& s) { return parseRichText(s, palette::text); };
        struct Case {
            std::string text;
            float maxW;
            bool wrap;
            std::vector<std::string> lines;  // the text of each line, pieces joined
        } cases[] = {
            {"alpha beta gamma", 2000, true, {"alpha beta gamma"}},
            {"alpha beta gamma", 260, true, {"alpha beta", "gamma"}},
            {"alpha beta gamma", 100, false, {"alpha beta gamma"}},
            {"one\ntwo", 2000, true, {"one", "two"}},
            {"<color=red>red</color> plain", 2000, true, {"red plain"}},
            {"Rating <sprite=3>", 2000, true, {"Rating "}},
            {"abcdefghijklmnopqrstuvwxyz", 300, true, {}},  // cut, checked below
        };
        for (const Case& c : cases) {
            const auto l = tp.layout(text(c.text), 44, false, c.maxW, c.wrap, false);
            if (!c.lines.empty()) {
                ASSERT_EQ(l.lines.size(), c.lines.size()) << c.text;
                for (size_t i = 0; i < l.lines.size(); ++i) {
                    std::string joined;
                    for (auto& p : l.lines[i].pieces) joined += p.text;
                    EXPECT_EQ(joined, c.lines[i]) << c.text;
                }
            } else {
                EXPECT_GT(l.lines.size(), 2u) << c.text;
            }
            if (c.wrap) {
                for (auto& line : l.lines) EXPECT_LE(line.w, c.maxW + 1) << c.text;
            }
        }
        const auto colours = tp.layout(text("<color=red>red</color> plain"), 44, false, 2000, true, false);
        ASSERT_EQ(colours.lines[0].pieces.size(), 2u);
        EXPECT_EQ(colours.lines[0].pieces[0].color, Color::rgb(0xFF0000));
        const auto sprite = tp.layout(text("Rating <sprite=3>"), 44, false, 2000, true, false);
        ASSERT_EQ(sprite.lines[0].pieces.size(), 2u);
        EXPECT_EQ(sprite.lines[0].pieces[1].sprite, 3);
        EXPECT_GT(sprite.lines[0].pieces[1].x, 100);
        // A caret after a typed space stands after the space.
        EXPECT_GT(tp.layout(text("ab "), 44, false, 2000, false, true).lines[0].w, tp.layout(text("ab"), 44, false, 2000, false, true).lines[0].w);
    }
    TTF_Quit();
}

TEST(Icons, EveryNameDrawsAShapeAndAliasesResolve) {
    std::vector<uint8_t> m;
    for (const std::string& n : icons::names()) {
        ASSERT_TRUE(icons::rasterize(n, 48, m)) << n;
        size_t full = 0, empty = 0;
        for (uint8_t v : m) full += v == 255, empty += v == 0;
        EXPECT_GT(full, 48u * 48u / 20) << n << " is nearly empty";
        EXPECT_GT(empty, 48u * 48u / 5) << n << " fills its square";
    }
    for (const char* n : {"lock", "star", "coin", "medal", "clock", "snowflake", "eye", "link", "pin", "play", "back", "gear",
                          "cart", "trophy", "speaker", "settings", "close", "shop", "freeze", "up", "down"})
        EXPECT_FALSE(icons::resolve(n).empty()) << n;
    EXPECT_TRUE(icons::resolve("no-such-icon").empty());
    EXPECT_FALSE(icons::rasterize("no-such-icon", 16, m));
}

TEST(Sprites, ContentTableIsValidAndBadTablesAreRefused) {
    auto bytes = readWholeFile(std::string(QORVEX_SOURCE_CONTENT_DIR) + "/sprites.json");
    ASSERT_TRUE(bytes);
    SpriteTable t;
    std::string why;
    ASSERT_TRUE(SpriteTable::parse(std::string(bytes->begin(), bytes->end()), t, &why)) << why;
    ASSERT_GE(t.size(), 4u);
    EXPECT_EQ(t.get(0)->icon, "coin");
    EXPECT_FALSE(t.get(3)->icon.empty());  // "please consider Rating US <sprite=3>"
    EXPECT_EQ(t.get(-1), nullptr);
    EXPECT_EQ(t.get(static_cast<int>(t.size())), nullptr);
    for (const char* bad : {"", "[]", "{\"sprites\": 3}", "{\"sprites\": [{\"icon\": \"nope\"}]}",
                            "{\"sprites\": [{\"icon\": \"star\", \"color\": \"#12\"}]}", "{\"sprites\": [{}]}"}) {
        SpriteTable out;
        EXPECT_FALSE(SpriteTable::parse(bad, out, &why)) << bad;
    }
}

// The desktop loop on SDL's offscreen video driver: pushed events must reach the UI as a person's would.
TEST_F(Frontend, DesktopEventsBecomeUiInput) {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    fe_ = std::make_unique<SdlFrontend>();
    SdlOptions o;
    o.audio = false;  // 540 x 960: half the canvas
    ASSERT_TRUE(fe_->open(o));
    unsetenv("SDL_VIDEODRIVER");
    auto s = qvtest::buildTestScreen();
    int clicks = 0, fives = 0;
    s.root->findChild("PlainButton")->getComponent<Button>()->onClick.add([&] { ++clicks; });
    s.root->addComponent<KeyShortcuts>()->keys["5"] = [&] { ++fives; };
    auto* toggle = s.root->findChild("ToggleOff")->getComponent<Toggle>();
    s.root->findChild("DropdownOpen")->getComponent<Dropdown>()->setExpanded(false);  // it would take the first tap
    frames(2);
    const float before = s.scroll->verticalNormalizedPosition;

    auto push = [](SDL_Event e) { SDL_PushEvent(&e); };
    SDL_Event e{};
    // With the field focused, a digit key is typing (its text event), not the screen's shortcut.
    e.type = SDL_KEYDOWN;
    e.key.keysym.sym = SDLK_5;
    push(e);
    e = {};
    e.type = SDL_TEXTINPUT;
    std::snprintf(e.text.text, sizeof e.text.text, "5x");
    push(e);
    // A click on the plain button, whose centre is canvas (790, 880): window (395, 440).
    e = {};
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.x = 395, e.button.y = 440;
    push(e);
    e.type = SDL_MOUSEBUTTONUP;
    push(e);
    // A tap with a finger on the off toggle, canvas (690, 1020).
    e = {};
    e.type = SDL_FINGERDOWN;
    e.tfinger.fingerId = 7;
    e.tfinger.x = 690.0f / 1080, e.tfinger.y = 1020.0f / 1920;
    push(e);
    e.type = SDL_FINGERUP;
    push(e);
    e = {};
    e.type = SDL_QUIT;
    push(e);
    EXPECT_EQ(fe_->runDesktop(), 0);
    EXPECT_EQ(clicks, 1);
    EXPECT_TRUE(toggle->isOn());
    EXPECT_EQ(fives, 0);
    EXPECT_EQ(s.input->text(), "Player 15x");
    EXPECT_EQ(UiSystem::focusedInput(), nullptr) << "a touch elsewhere ends the editing";

    // Wheel over the scroll area (canvas (290, 1570) is window (145, 785)); the digit key, now that
    // nothing is focused, goes to the screen's shortcut.
    e = {};
    e.type = SDL_MOUSEWHEEL;
    e.wheel.y = -1;
    e.wheel.preciseY = -1;
    e.wheel.mouseX = 145, e.wheel.mouseY = 785;
    push(e);
    e = {};
    e.type = SDL_KEYDOWN;
    e.key.keysym.sym = SDLK_5;
    push(e);
    e = {};
    e.type = SDL_QUIT;
    push(e);
    EXPECT_EQ(fe_->runDesktop(), 0);
    EXPECT_EQ(fives, 1);
    EXPECT_LT(s.scroll->verticalNormalizedPosition, before);
}

}  // namespace
}  // namespace qv
