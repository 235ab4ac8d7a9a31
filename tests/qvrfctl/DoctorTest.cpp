/** @file DoctorTest.cpp  qvrfctl doctor on a BMC that is broken in one place, and what qvrfctl report hands on. */
#include "ToolBench.h"

namespace {

// generation asked for | what is broken | the first step that fails | what it says
constexpr char kBroken[] = R"(
new | stats                                 | 0  | 27 session             ok
old | stats                                 | 25 | generation          failed   new, and not old
new | ipmi-cc 30 BF C3                      | 16 | the BMC does not answer over IPMI
new | set usbnic.ipv4 169.254.9.9           | 17 | off (mode 0)
new | set port 1                            | 22 | Couldn't connect to server
new | set usbnic.hash off                   | 17 | the BMC tells no address
new | cut 0 GET /redfish                    | 24 | service root        failed
new | status 503 GET /redfish               | 24 | HTTP 503 Service Unavailable
new | raw hello GET /redfish                | 24 | service root        failed
new | status 401 POST /redfish              | 27 | login with HTTP 401 Unauthorized
new | session-limit 0                       | 27 | login with HTTP 503 Service Unavailable
)";

TEST(Doctor, FindsTheFirstStepThatFailsAndSaysWhatToDo)
{
    for (const Words& row : rowsOf(kBroken)) {
        Bench bench("new");
        bench.generation = row[0];
        bench.control(split(row[1]));
        const Outcome outcome = bench.tool({"doctor"});
        EXPECT_EQ(std::to_string(outcome.exit), row[2]) << row[1] << outcome.out;
        EXPECT_TRUE(has(outcome.out, row[3])) << row[1] << outcome.out;
        EXPECT_TRUE(outcome.exit == 0 || has(outcome.out, "   to do: ")) << outcome.out;
        EXPECT_EQ(bench.openSessions(), 0u) << row[1];
    }
}

class Report : public OnOneGeneration {};

TEST_F(Report, OfADoctorIsADocumentWithEveryStepAndColoursOnlyWhereWanted)
{
    control({"add-header", "Date: Thu, 01 Jan 2026 00:00:00 GMT", "GET", "/redfish"});
    const Json steps = document({"doctor"})["steps"];
    ASSERT_EQ(steps.size(), 23u);
    EXPECT_EQ(steps[18]["step"], "clock");
    EXPECT_EQ(steps[18]["result"], "warning") << steps[18];
    for (const char* no : {"", "1"}) {
        const ChildOptions terminal{{{"NO_COLOR", no}, {"TERM", "xterm"}}, {}, ChildOptions::Output::terminal};
        EXPECT_EQ(has(tool({"doctor"}, terminal).out, "\x1b[32m"), *no == '\0');
    }
    writeFile(place + "/wrong.cfg", "hipm.endpoint=unix:relative\n");
    for (const char* file : {"/nowhere.cfg", "/wrong.cfg"})
        EXPECT_EQ(tool({"doctor"}, {{{"QVPLATFORM_CONFIG", place + file}}, {}, {}}).exit, 11) << file;
    bmc.stop();
    EXPECT_EQ(tool({"doctor"}).exit, 14);
}

TEST_F(Report, HasEverythingButSecrets)
{
    const Words planted{"S3cretPassw0rd",
                        "c0ffee00c0ffee00c0ffee00c0ffee00",
                        "hunter2",
                        "eyJhbGciOiJIUzI1NiJ9.eyJzdWIi",
                        "MIIEvQIBADANBgkqhkiG9w0BAQ",
                        readFile(place + "/state/token.key")};
    writeFile(place + "/log", "vorsk set torvo.users.5.password S3cretPassw0rd\nThe Token is: " + planted[1] +
                                  "\n{\"Password\":\"hunter2\"}\nAuthorization: bearer " + planted[3] +
                                  "\n-----BEGIN PRIVATE KEY-----\n" + planted[4] +
                                  "\n-----END PRIVATE KEY-----\nkey is " + planted[5] + "\nword " + planted[1] +
                                  "\nnothing secret\n");
    const std::string config = readFile(place + "/platform.cfg");
    writeFile(place + "/platform.cfg",
              config + "suptlib.logfile=" + place + "/log\nsuptlib.loglevel=trace\n" + "web.password=hunter2\n");
    ASSERT_EQ(tool({"report", "-o", place + "/r.tar.gz"}).exit, 0);
    EXPECT_EQ(tool({"report", "-o", place + "/r.tar.gz"}).exit, 6) << "nothing is overwritten";
    const Words   all{"/bin/tar", "-xzOf", place + "/r.tar.gz"};
    const Outcome unpacked = run(all);
    for (const char* part : {"27 session: ok", "qvrfctl 1.", "hipm.endpoint=unix:", "nothing secret",
                             "OSCreateRedfishSession: HTTP Response code = 201.", "GET /redfish/v1/Systems: HTTP 200"})
        EXPECT_TRUE(has(unpacked.out, part)) << part;
    for (const std::string& secret : planted) EXPECT_FALSE(has(unpacked.out, secret)) << secret;
    for (const std::string header : {"X-Auth-Token: ", "X-AUTH-TOKEN: ", "token=", "bearer e"})
        EXPECT_FALSE(has(unpacked.out, header)) << header;
    EXPECT_EQ(std::filesystem::status(place + "/r.tar.gz").permissions(), std::filesystem::perms(0600));
}

}  // namespace
