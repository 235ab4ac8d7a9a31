/** @file SessionTest.cpp  Opening and closing the process-wide session. */
#include <algorithm>

#include "OxaAutoUpdateUtils.h"
#include "RedfishOnTheBench.h"

namespace {

const char* g_ipv6Address = nullptr;  // what the BMC says its IPv6 address is

}  // namespace

// The real operation would answer a fixed link-local address that no test host has.
extern "C" s32 __wrap_APMDiscoveryUSBNICIPv6Address(astring* address)
{
    if (g_ipv6Address == nullptr) return 1;
    std::strcpy(address, g_ipv6Address);
    return 0;
}

namespace {

class Session : public RedfishOnTheBench {
protected:
    void SetUp() override
    {
        RedfishOnTheBench::SetUp();
        g_ipv6Address = nullptr;
    }
    s32 create(s32 version = 4)
    {
        std::string user = "admin", privilege = "op";
        return QVRFUTILCreateSession(user.data(), privilege.data(), version);
    }
    s32 remove(s32 version = 4)
    {
        std::string user = "admin";
        return QVRFUTILDeleteSession(user.data(), version);
    }
    void expectForgotten()
    {
        EXPECT_STREQ(g_RedfishSession.SessionID, "-1");
        EXPECT_STREQ(g_RedfishSession.Port, "");
        EXPECT_STREQ(g_RedfishSession.EncryptedSessionToken, "");
        EXPECT_STREQ(g_RedfishSession.pb64Text, "");
        EXPECT_STREQ(g_RedfishSession.pb64Key, "");
    }
};

TEST_F(Session, OpensAtTheGivenEndpointAndStoresTheTokenEncrypted)
{
    g_RedfishSession.isOAuth = FALSE;
    expectFirmware();
    answerLogin(kToken, "8");
    ASSERT_EQ(create(6), 0);
    EXPECT_STREQ(g_RedfishSession.SessionID, "8");
    EXPECT_STREQ(g_RedfishSession.UserName, "admin");
    EXPECT_STREQ(g_RedfishSession.Privilege, "op");
    EXPECT_EQ(g_RedfishSession.IPVersion, 4) << "the newer generation takes the endpoint's version";
    EXPECT_TRUE(g_RedfishSession.isOAuth);
    const auto* bytes = reinterpret_cast<const char*>(&g_RedfishSession);
    EXPECT_EQ(std::search(bytes, bytes + sizeof g_RedfishSession, kToken, kToken + 32), bytes + sizeof g_RedfishSession)
        << "the plain token is in the record";

    astring  token[65] = {};
    astring* buffer    = token;
    EXPECT_EQ(SMqvoxaPBKDF2Decrypt(g_RedfishSession.pb64Key, g_RedfishSession.pb64Text, &buffer), 0);
    EXPECT_STREQ(token, kToken);
    EXPECT_NE(server.requests().at(0).find("Authorization: bearer header.payload.signature\r\n"), std::string::npos);
}

TEST_F(Session, OlderGenerationDiscoversItsEndpoint)
{
    giSServerNewGenAndAbove = FALSE;
    expectDiscovery();
    answerLogin();
    ASSERT_EQ(create(), 0);
    EXPECT_STREQ(g_RedfishSession.IPAddress, "127.0.0.1");
    EXPECT_EQ(g_RedfishSession.Port, server.port());
}

struct Existing {
    const char* name;
    const char* id;
    bool        exists;
};
class ExistingSession : public Session, public testing::WithParamInterface<Existing> {};

TEST_P(ExistingSession, IsToldByTheFirstCharacter)
{
    put(g_RedfishSession.SessionID, GetParam().id);
    if (!GetParam().exists) bmc.expect("C0 BF 01").fails();
    EXPECT_EQ(create(), GetParam().exists ? 0 : 100008);
}

INSTANTIATE_TEST_SUITE_P(Identifiers, ExistingSession,
                         testing::Values(Existing{"Text", "abc", true}, Existing{"MinusFive", "-5", false},
                                         Existing{"Empty", "", false}, Existing{"MinusOne", "-1", false}),
                         NameOfCase());

TEST_F(Session, ArgumentErrorsComeBeforeAnyTraffic)
{
    std::string text = "root";
    EXPECT_EQ(QVRFUTILCreateSession(nullptr, text.data(), 4), -1);
    EXPECT_EQ(QVRFUTILCreateSession(text.data(), nullptr, 4), -1);
    for (const s32 version : {5, 0, -4}) EXPECT_EQ(create(version), -1);
    expectError("QVRFUTILCreateSession: Privilege is NULL or invalid..\n");
    EXPECT_TRUE(bmc.ipmiRequests().empty());
}

TEST_F(Session, OlderGenerationReportsWhichDiscoveryFailed)
{
    giSServerNewGenAndAbove = FALSE;
    expectFirmware();
    bmc.expect("C0 D6 01 00 01 00 00 00").fails();
    EXPECT_EQ(create(), 100009);
    expectFirmware();
    expectIPv4();
    bmc.expect("18 59 00 DE 00 00").fails();
    EXPECT_EQ(create(), 100005);
    expectFirmware();
    EXPECT_EQ(create(6), 100009);
}

TEST_F(Session, OnlyAMissingLoginTokenStopsTheCreation)
{
    expectFirmware();
    bmc.token.getStatus = 3;
    EXPECT_EQ(create(), 100019);
    EXPECT_TRUE(server.requests().empty());
}

struct Refusal {
    const char* name;
    booln       newer;
    int         code;
    s32         status;
    std::size_t attempts;
};
class Refused : public Session, public testing::WithParamInterface<Refusal> {};

TEST_P(Refused, FallsBackOnceAtMost)
{
    const Refusal& c        = GetParam();
    giSServerNewGenAndAbove = c.newer;
    g_ipv6Address           = "::1";  // nobody listens there
    if (c.newer)
        expectFirmware();
    else
        expectDiscovery();
    server.answer(c.code, "");
    if (c.attempts == 2) expectPort();
    EXPECT_EQ(create(), c.status);
    EXPECT_EQ(bmc.callsOf("SMSecureGenerateBMCLoginToken").size(), c.attempts);
    EXPECT_STREQ(g_RedfishSession.pb64Text, "");
}

INSTANTIATE_TEST_SUITE_P(Generations, Refused,
                         testing::Values(Refusal{"SessionLimit", FALSE, 503, 100015, 1},
                                         Refusal{"SessionLimitNewer", TRUE, 503, 100015, 1},
                                         Refusal{"OlderTwice", FALSE, 401, 100015, 2},
                                         Refusal{"NewerOnce", TRUE, 401, -1, 1}),
                         NameOfCase());

TEST_F(Session, FallsBackFromIPv6ToIPv4WithANewLoginToken)
{
    giSServerNewGenAndAbove = FALSE;
    g_ipv6Address           = "::1";
    expectFirmware();
    expectPort();
    expectIPv4();
    expectPort();
    answerLogin();
    ASSERT_EQ(create(6), 0);
    EXPECT_STREQ(g_RedfishSession.IPAddress, "127.0.0.1");
    EXPECT_EQ(g_RedfishSession.IPVersion, 4);
    EXPECT_EQ(bmc.callsOf("SMSecureGetBMCLoginToken").size(), 2U);
}

TEST(SessionOverIPv6, PutsTheAddressIntoBrackets)
{
    // A server of its own: the fixture's listens on IPv4.
    bench::Platform::instance().restart();
    std::unique_ptr<bench::TlsResponder> server;
    try {
        server = std::make_unique<bench::TlsResponder>(true);
    } catch (const std::exception& e) {
        GTEST_SKIP() << "no IPv6 on loopback here: " << e.what();
    }
    bench::Platform& bmc = bench::Platform::instance();
    QVRFUTILInit(FALSE);
    giSServerNewGenAndAbove = FALSE;
    g_ipv6Address           = "::1";
    bmc.expect("C0 BF 01");
    bmc.expect("18 59 00 DE 00 00");
    bmc.expectCommandLine("vorsk get torvo.webserver.httpsport").replies("[Key=x]\nHttpsPort=" + server->port() + "\n");
    server->answer(201, "", "X-Auth-Token: " + std::string(kToken) + "\r\nLocation: /s/1\r\n");
    std::string user = "root", privilege = "root";
    EXPECT_EQ(QVRFUTILCreateSession(user.data(), privilege.data(), 6), 0);
    EXPECT_STREQ(g_RedfishSession.IPAddress, "[::1]");
    EXPECT_EQ(g_RedfishSession.IPVersion, 6);
    QVRFUTILCleanUp();
    g_RedfishSession = QVRFUTILSession{};
}

TEST_F(Session, DeleteEndsTheFrame)
{
    haveSession(kToken, "7");
    server.answer(200, "{}");
    EXPECT_EQ(remove(), 0);
    expectForgotten();
    EXPECT_STREQ(g_RedfishSession.IPAddress, "");
    EXPECT_STREQ(g_RedfishSession.UserName, "root");
    EXPECT_EQ(g_SessionCreationLock, nullptr);
    EXPECT_NE(server.requests().at(0).find(std::string("X-AUTH-TOKEN: ") + kToken + "\r\n"), std::string::npos);
    EXPECT_TRUE(bmc.callsOf("BMCUserGetUserPresence").empty()) << "no temporary user with a login token";
}

TEST_F(Session, DeleteResetsTheRecordOnEveryPath)
{
    const std::pair<const char*, s32> cases[] = {
        {"null user", -1}, {"bad version", -1}, {"decryption", 5}, {"refused", -1}};
    for (const auto& [what, expected] : cases) {
        SCOPED_TRACE(what);
        start();
        haveSession();
        std::string user = "admin";
        s32         status;
        if (expected == 5) bmc.crypto.decryptStatus = 5;
        if (std::string(what) == "refused") server.answer(401, "{}");
        if (std::string(what) == "null user")
            status = QVRFUTILDeleteSession(nullptr, 4);
        else
            status = QVRFUTILDeleteSession(user.data(), std::string(what) == "bad version" ? 5 : 4);
        EXPECT_EQ(status, expected);
        expectForgotten();
        EXPECT_NE(g_SessionCreationLock, nullptr) << "the frame ends only with the session";
        bmc.crypto.decryptStatus = 0;
    }
}

TEST_F(Session, DeleteTakesTheTemporaryUserAlong)
{
    haveSession();
    g_RedfishSession.isOAuth = FALSE;
    bmc.users.slots["admin"] = 5;
    server.answer(200, "{}");
    bmc.expectUserSet("vorsk set torvo.users.5.enable 0");
    bmc.expectUserSet("vorsk set torvo.users.5.username \"\"").fails(1);
    EXPECT_EQ(remove(), 100010);
    expectError("QVRFUTILDeleteSession : Unable to delete User. status = 100010\n");
    EXPECT_EQ(g_SessionCreationLock, nullptr);
}

TEST_F(Session, ForgettingKeepsTheEndpoint)
{
    haveSession();
    EXPECT_EQ(QVRFUTILDeleteSessionNewGenAndAbove(), 0);
    expectForgotten();
    EXPECT_STREQ(g_RedfishSession.IPAddress, "127.0.0.1");
    EXPECT_STREQ(g_RedfishSession.UserName, "root");
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(Session, EveryFailureLeavesNoSessionAndNothingBehind)
{
    const auto create = [&] {
        start();
        giSServerNewGenAndAbove = FALSE;
        const s32 status        = this->create();
        if (status != 0) {
            EXPECT_STREQ(g_RedfishSession.SessionID, "-1");
        }
        QVRFUTILCleanUp();
        return status;
    };
    const auto prepare = [&] {
        expectDiscovery();
        answerLogin();
    };
    EXPECT_GE(walkFailures(prepare, create), 8U);
}

}  // namespace
