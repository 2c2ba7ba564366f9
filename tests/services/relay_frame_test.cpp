#include <gtest/gtest.h>

#include "services/Base64.h"
#include "services/FrameReader.h"
#include "services/RelayFrame.h"

using namespace qv::services;
using nlohmann::json;

// The fast path takes only what the full parser would read the same way; everything else goes there.
TEST(RelayFrame, TakesPlainRelayedMessagesAndLeavesTheRestToTheFullParser) {
    struct Case {
        std::string body;
        bool taken;
        bool reliable = false;
        std::string data;
    };
    const std::vector<Case> cases = {
        {R"({"data":"AAE=","op":"send","reliable":true})", true, true, "AAE="},
        {R"( { "reliable" : false , "op":"send", "data":"" } )", true, false, ""},
        {R"({"op":"send","reliable":true,"data":"AA==","extra":-1.5e3,"n":null,"s":"x"})", true, true, "AA=="},
        {R"({"op":"send","reliable":true,"data":"AA==","id":3})", false, false, ""},    // wants an answer
        {R"({"op":"ping","reliable":true,"data":"AA=="})", false, false, ""},
        {R"({"op":"send","data":"AA=="})", false, false, ""},                            // no flag
        {R"({"op":"send","reliable":1,"data":"AA=="})", false, false, ""},
        {R"({"op":"send","reliable":true,"data":7})", false, false, ""},
        {R"({"op":"send","reliable":true,"data":"A\u0041=="})", false, false, ""},       // an escape
        {R"({"op":"send","op":"send","reliable":true,"data":"AA=="})", false, false, ""},  // a repeated key
        {R"({"op":"send","reliable":true,"data":"AA==","x":{"y":1}})", false, false, ""},  // nested
        {R"({"op":"send","reliable":true,"data":"AA==","x":01})", false, false, ""},     // not JSON
        {R"({"op":"send","reliable":true,"data":"AA=="} x)", false, false, ""},
        {R"({"op":"send","reliable":true,"data":"AA==",})", false, false, ""},
        {"{\"op\":\"send\",\"reliable\":true,\"data\":\"AA==\",\"n\":\"\xc3\xa9\"}", false, false, ""},  // non-ASCII
        {R"({"op":"send","reliable":tru,"data":"AA=="})", false, false, ""},
        {R"({})", false, false, ""},
    };
    for (const auto& c : cases) {
        auto r = relay::parseSend(c.body);
        EXPECT_EQ(r.has_value(), c.taken) << c.body;
        if (!r || !c.taken) continue;
        EXPECT_EQ(r->reliable, c.reliable) << c.body;
        EXPECT_EQ(r->data, c.data) << c.body;
    }
}

TEST(RelayFrame, TheEventIsByteForByteWhatTheEncoderWritesAndPayloadsAreCheckedLikeTheDecoder) {
    for (bool reliable : {true, false})
        for (const std::string data : {"", "AAE=", "aGVsbG8/+w=="}) {
            const json ev = {{"event", "message"}, {"senderId", "p_0123abcd"}, {"reliable", reliable}, {"data", data}};
            EXPECT_EQ(relay::messageFrame("p_0123abcd", reliable, data), FrameReader::encode(ev));
        }
    for (const std::string t : {"", "aGk=", "aGVsbG8=", "AAAA", "AA==", "+/+/", "aGk", "aG=k", "aGl=", "a===", "aGk!",
                                "====", "aGk=aGk=", "AB==", "AAB="})
        EXPECT_EQ(relay::canonicalBase64(t, 64), Base64::decode(t).has_value()) << t;
    EXPECT_TRUE(relay::canonicalBase64(Base64::encode(Bytes(48, 1)), 48));
    EXPECT_FALSE(relay::canonicalBase64(Base64::encode(Bytes(49, 1)), 48));
}

// The one-pass check of the clients' own spellings takes a frame only where the general path would relay
// it with the same flag and data; the clients' spellings with good data are always taken by it.
TEST(RelayFrame, TheClientsSpellingsAreCheckedInOnePassAsTheGeneralPathWould) {
    std::vector<std::string> bodies = {
        R"({"op":"send","reliable":true,"data":"AA==","x":1})", R"({"op":"send","reliable":true,"data":"AA==" })",
        R"({ "op":"send","reliable":true,"data":"AA=="})",      R"({"data":"AA==","op":"send","reliable":trueish})",
        R"({"data":"AA==","op":"send","reliable":true,"id":1})", R"({"data":"AA==","op":"send","reliable":true}})",
        R"({"op":"send","reliable":false,"data":"A\"A=="})",    R"({"op":"send","reliable":false,"data":"AA==)",
    };
    const std::vector<std::string> payloads = {"", "aGk=", "aGVsbG8=", "AAAA", "AA==", "+/+/", "aGk", "aG=k", "aGl=",
                                               "a===", "aGk!", "====", "aGk=aGk=", "AB==", "AAB=", "A\\u0041==",
                                               Base64::encode(Bytes(48, 1)), Base64::encode(Bytes(49, 1))};
    for (const std::string& d : payloads)
        for (const char* flag : {"true", "false"}) {
            bodies.push_back(std::string(R"({"op":"send","reliable":)") + flag + R"(,"data":")" + d + R"("})");
            bodies.push_back(R"({"data":")" + d + R"(","op":"send","reliable":)" + flag + "}");
        }
    size_t taken = 0;
    for (const std::string& body : bodies) {
        const auto quick = relay::quickSend(body, 48);
        const auto general = relay::parseSend(body);
        const bool relayed = general && relay::canonicalBase64(general->data, 48);
        if (quick) {
            ++taken;
            ASSERT_TRUE(relayed) << body;
            EXPECT_EQ(quick->reliable, general->reliable) << body;
            EXPECT_EQ(quick->data, general->data) << body;
        } else if (relayed) {
            // Only a spelling other than the clients' two may be left to the general path.
            EXPECT_TRUE(body.find(' ') != std::string::npos || body.find(",\"x\"") != std::string::npos) << body;
        }
    }
    EXPECT_EQ(taken, 2u * 2u * 7u);  // the seven canonical payloads within 48 bytes, both spellings and flags

    // Appended after what is queued already, the same bytes as alone.
    std::string out = "head";
    EXPECT_EQ(relay::appendMessageFrame(out, "p_0", true, "AA=="), relay::messageFrame("p_0", true, "AA==").size());
    EXPECT_EQ(out, "head" + relay::messageFrame("p_0", true, "AA=="));
}
