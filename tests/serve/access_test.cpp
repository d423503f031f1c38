// SPDX-License-Identifier: Apache-2.0
// Who is let through.
#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <netinet/in.h>
#include <sys/stat.h>

#include "http/access.h"
#include "serve/site.h"
#include "served_ring.h"
#include "system/failure.h"

namespace test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;

class AccessTest : public ServeTest {
protected:
    AccessTest() {
        makeLog(line("one"));
        serve();
        site_ = std::make_unique<tool::Site>(
            tool::Access({kToken, "127.0.0.1", 8642}), api_.get(), &look_,
            std::vector<tool::PageFile>{{"index.html", "<p>page", "abc"}, {"jorn.js", "let a;", "def"}});
        headers_ = {{"host", "127.0.0.1:8642"}, {"authorization", "Bearer " + std::string(kToken)}};
        look_.end();
    }

    tool::WebAnswer get(const std::string &path, const Given &parameters = {},
                        const std::string &method = "GET") {
        std::string query;
        for (const auto &[name, value] : parameters) {
            query += (query.empty() ? "" : "&") + name + "=" + value;
        }
        return getQuery(path, query, method);
    }

    tool::WebAnswer getQuery(const std::string &path, const std::string &query,
                             const std::string &method = "GET") {
        tool::WebRequest request;
        request.method = method;
        request.path = path;
        request.query = query;
        for (const tool::QueryPart &part : tool::partsOfQuery(query)) {
            request.parameters.emplace_back(part.name, part.value);
        }
        for (const auto &[name, value] : headers_) {
            request.headers.emplace(name, value);
        }
        return site_->answer(request);
    }

    int status(const std::string &path = "/api/logs", const Given &parameters = {}) {
        return get(path, parameters).status;
    }

    static std::vector<std::string> headers(const tool::WebAnswer &answer, const std::string &name) {
        std::vector<std::string> values;
        for (const auto &[each, value] : answer.headers) {
            if (each == name) {
                values.push_back(value);
            }
        }
        return values;
    }
    static std::string header(const tool::WebAnswer &answer, const std::string &name) {
        const std::vector<std::string> values = headers(answer, name);
        return values.empty() ? "none" : values.front();
    }

    std::multimap<std::string, std::string> headers_;
    tool::FirstLook look_;
    std::unique_ptr<tool::Site> site_;
};

const std::vector<std::string> kPaths = {"/",
                                         "/jorn.js",
                                         "/nothing",
                                         "/api/logs",
                                         "/api/histogram",
                                         "/api/facets",
                                         "/api/items",
                                         "/api/item",
                                         "/api/findings",
                                         "/api/stream",
                                         "/api/download",
                                         "/api/command",
                                         "/api/check-filter",
                                         "/api/nothing"};

TEST_F(AccessTest, Token_MissingOrWrong_NoPathIsAnswered) {
    for (const std::string &path : kPaths) {
        headers_ = {{"host", "127.0.0.1:8642"}};
        EXPECT_EQ(status(path), 401) << path;
        headers_.emplace("authorization", "Bearer 0123456789abcdef0123456789abcdeX");
        headers_.emplace("cookie", "jorn_8642=0123456789abcdef0123456789abcdeX");
        EXPECT_EQ(status(path), 401) << path;
        EXPECT_EQ(status(path, {{"token", "0123456789abcdef"}}), 401) << path;
    }
}

TEST_F(AccessTest, Token_NearMisses_AreWrong) {
    const std::string token = kToken;
    for (const std::string &value : std::vector<std::string>{
             "", "Bearer", "Bearer ", "bearer " + token, "Basic " + token, "Bearer  " + token, token,
             "Bearer " + token + "0", "Bearer " + token.substr(1), "Bearer " + token + " "}) {
        headers_ = {{"host", "127.0.0.1:8642"}, {"authorization", value}};
        EXPECT_EQ(status(), 401) << value;
    }
    for (const std::string &value :
         std::vector<std::string>{"jorn_8643=" + token, "xjorn_8642=" + token, "jorn_8642=" + token + "1",
                                  "jorn_8642", "JORN_8642=" + token, "a=jorn_8642=" + token}) {
        headers_ = {{"host", "127.0.0.1:8642"}, {"cookie", value}};
        EXPECT_EQ(status(), 401) << value;
    }
    for (const std::string &value :
         std::vector<std::string>{"jorn_8642=" + token, "a=b; jorn_8642=" + token + "; c=d",
                                  "jorn_8642=old; jorn_8642=" + token}) {
        headers_ = {{"host", "127.0.0.1:8642"}, {"cookie", value}};
        EXPECT_EQ(status(), 200) << value;
    }
}

TEST_F(AccessTest, Token_InTheUrlOfThePage_BecomesACookie) {
    headers_ = {{"host", "localhost:8642"}};
    const tool::WebAnswer answer = get("/", {{"q", "a%20b"}, {"token", kToken}, {"level", "0"}});
    EXPECT_EQ(answer.status, 303);
    EXPECT_EQ(header(answer, "Location"), "/?q=a%20b&level=0");
    EXPECT_THAT(headers(answer, "Set-Cookie"),
                ElementsAre("jorn_8642=" + std::string(kToken) + "; HttpOnly; SameSite=Strict; Path=/",
                            "jorn_page_8642=" + std::string(kToken) + "; HttpOnly; SameSite=Lax; Path=/"));
    EXPECT_EQ(header(get("/", {{"token", kToken}}), "Location"), "/");
    const std::string token = kToken;
    for (const auto &[query, rest] : std::vector<std::pair<std::string, std::string>>{
             {"t%6fken=" + token + "&q=a", "/?q=a"},
             {"q=a%26b&%74%6F%6B%65%6E=" + token, "/?q=a%26b"},
             {"token=" + token + "&token=again", "/"},
             {"token=" + token + "&tokens=1&Token=2&q", "/?tokens=1&Token=2&q"}}) {
        EXPECT_EQ(header(getQuery("/", query), "Location"), rest) << query;
    }
    EXPECT_EQ(get("/", {{"token", kToken}, {"q", "a\r\nX: y"}}).status, 401);
    // Nowhere else: a token in the URL of an image or a script would be one that leaks.
    EXPECT_EQ(status("/api/logs", {{"token", kToken}}), 401);
    EXPECT_EQ(status("/jorn.js", {{"token", kToken}}), 401);
    const tool::WebAnswer refused = get("/");
    EXPECT_EQ(refused.type, "text/html; charset=utf-8");
    EXPECT_THAT(refused.body, HasSubstr("Open the whole URL that <code>jorn serve</code> printed"));
}

TEST(QueryParts, AnyQuery_NamesAndValuesAreDecoded) {
    const auto shown = [](const std::string &query) {
        std::string all;
        for (const tool::QueryPart &part : tool::partsOfQuery(query)) {
            all += "[" + part.text + "|" + part.name + "|" + part.value + "]";
        }
        return all;
    };
    EXPECT_EQ(shown(""), "");
    EXPECT_EQ(shown("&a&&b=&"), "[a|a|][b=|b|]");
    EXPECT_EQ(shown("a+b=%3Cb%3e+x"), "[a+b=%3Cb%3e+x|a b|<b> x]");
    EXPECT_EQ(shown("a=b=c&%3d=%26"), "[a=b=c|a|b=c][%3d=%26|=|&]");
    EXPECT_EQ(shown("q=50%&r=%4&s=%g1&t=%%34&u=%-1"),
              "[q=50%|q|50%][r=%4|r|%4][s=%g1|s|%g1][t=%%34|t|%4][u=%-1|u|%-1]");
}

TEST_F(AccessTest, Host_AnyOther_IsMisdirected) {
    for (const std::string host : {"127.0.0.1:8642", "localhost:8642", "LOCALHOST:8642", "[::1]:8642"}) {
        headers_.erase("host");
        headers_.emplace("host", host);
        EXPECT_EQ(status(), 200) << host;
    }
    for (const std::string host : {"", "127.0.0.1", "localhost", "localhost:80", "evil.example:8642",
                                   "127.0.0.1:8642.evil.example", "10.0.0.1:8642", "127.0.0.1:08642"}) {
        headers_.erase("host");
        headers_.emplace("host", host);
        EXPECT_EQ(status(), 421) << host;
        EXPECT_EQ(status("/"), 421) << host;
    }
    headers_.erase("host");
    EXPECT_EQ(status(), 421);
    headers_.emplace("host", "localhost:8642");
    headers_.emplace("host", "localhost:8642");
    EXPECT_EQ(status(), 421);
}

TEST_F(AccessTest, Host_ListeningEverywhereAtTheUsualPort_NeedsNoPort) {
    site_ = std::make_unique<tool::Site>(tool::Access({kToken, "0.0.0.0", 80}), api_.get(), &look_,
                                         std::vector<tool::PageFile>{});
    for (const auto &[host, expected] : std::vector<std::pair<std::string, int>>{
             {"10.1.2.3", 200}, {"10.1.2.3:80", 200}, {"[fe80::1]", 200}, {"evil.example", 421}, {"", 421}}) {
        headers_.erase("host");
        headers_.emplace("host", host);
        EXPECT_EQ(status(), expected) << host;
    }
}

TEST_F(AccessTest, Host_ListeningEverywhere_IsAnyAddressButNoName) {
    site_ = std::make_unique<tool::Site>(tool::Access({kToken, "0.0.0.0", 8642}), api_.get(), &look_,
                                         std::vector<tool::PageFile>{});
    for (const auto &[host, expected] : std::vector<std::pair<std::string, int>>{{"10.0.0.1:8642", 200},
                                                                                 {"[fe80::1]:8642", 200},
                                                                                 {"10.0.0.1:8643", 421},
                                                                                 {"evil.example:8642", 421},
                                                                                 {"[evil]:8642", 421}}) {
        headers_.erase("host");
        headers_.emplace("host", host);
        EXPECT_EQ(status(), expected) << host;
    }
}

TEST_F(AccessTest, OtherSites_AreRefused) {
    const auto with = [&](const Given &more, const std::string &path) {
        const auto former = headers_;
        headers_.insert(more.begin(), more.end());
        const int got = status(path);
        headers_ = former;
        return got;
    };
    EXPECT_EQ(with({{"origin", "http://127.0.0.1:8642"}}, "/api/logs"), 200);
    EXPECT_EQ(with({{"origin", "http://evil.example"}}, "/api/logs"), 403);
    EXPECT_EQ(with({{"origin", "http://127.0.0.1:8643"}}, "/api/logs"), 403);
    EXPECT_EQ(with({{"origin", "https://127.0.0.1:8642"}}, "/api/logs"), 403);
    EXPECT_EQ(with({{"origin", "null"}}, "/api/logs"), 403);
    EXPECT_EQ(with({{"sec-fetch-site", "same-origin"}}, "/api/logs"), 200);
    EXPECT_EQ(with({{"sec-fetch-site", "none"}}, "/"), 200);
    EXPECT_EQ(with({{"sec-fetch-site", "cross-site"}}, "/api/logs"), 403);
    EXPECT_EQ(with({{"sec-fetch-site", "same-site"}}, "/jorn.js"), 403);
    EXPECT_EQ(with({{"sec-fetch-site", "cross-site"}, {"sec-fetch-mode", "navigate"}}, "/"), 200);
    EXPECT_EQ(with({{"sec-fetch-site", "cross-site"}, {"sec-fetch-mode", "navigate"}}, "/api/download"), 403);
}

TEST_F(AccessTest, LinkOnAnotherSite_ToThePage_OpensItAndNothingElse) {
    // What a browser sends then: of the two cookies the one that is not strict.
    headers_ = {{"host", "127.0.0.1:8642"}, {"cookie", "jorn_page_8642=" + std::string(kToken)}};
    EXPECT_EQ(get("/").body, "<p>page");
    EXPECT_EQ(get("/", {{"level", "0"}}).status, 200);
    for (const std::string &path : kPaths) {
        EXPECT_EQ(status(path), path == "/" ? 200 : 401) << path;
    }
    headers_.insert({{"sec-fetch-site", "cross-site"}, {"sec-fetch-mode", "navigate"}});
    for (const std::string &path : kPaths) {
        EXPECT_EQ(status(path), path == "/" ? 200 : 403) << path;
    }
    // A frame would be a navigation too, but it has other cookies, and the policy forbids it.
    headers_.erase("cookie");
    EXPECT_EQ(status("/"), 401);
    headers_.emplace("cookie", "jorn_page_8642=" + std::string(kToken) + "0");
    EXPECT_EQ(status("/"), 401);
}

TEST(LoopbackAddress, OnlyThisMachine_IsOne) {
    const auto isLoopback4 = [](const char *text) {
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        EXPECT_EQ(inet_pton(AF_INET, text, &address.sin_addr), 1);
        return tool::isLoopback(reinterpret_cast<const sockaddr &>(address));
    };
    const auto isLoopback6 = [](const char *text) {
        sockaddr_in6 address = {};
        address.sin6_family = AF_INET6;
        EXPECT_EQ(inet_pton(AF_INET6, text, &address.sin6_addr), 1);
        return tool::isLoopback(reinterpret_cast<const sockaddr &>(address));
    };
    for (const char *const address : {"127.0.0.1", "127.0.0.2", "127.255.255.255"}) {
        EXPECT_TRUE(isLoopback4(address)) << address;
    }
    for (const char *const address : {"0.0.0.0", "126.0.0.1", "128.0.0.1", "192.168.1.7", "1.0.0.127"}) {
        EXPECT_FALSE(isLoopback4(address)) << address;
    }
    for (const char *const address : {"::1", "::ffff:127.0.0.1"}) {
        EXPECT_TRUE(isLoopback6(address)) << address;
    }
    for (const char *const address : {"::", "::2", "fe80::1", "2001:db8::1", "::ffff:10.0.0.1", "1::1"}) {
        EXPECT_FALSE(isLoopback6(address)) << address;
    }
    sockaddr other = {};
    other.sa_family = AF_UNIX;
    EXPECT_FALSE(tool::isLoopback(other));
}

TEST_F(AccessTest, Methods_OtherThanGetAndHead_AreNotAllowed) {
    for (const std::string method : {"POST", "PUT", "DELETE", "OPTIONS", "PATCH", "TRACE"}) {
        for (const std::string path : {"/", "/api/logs"}) {
            const tool::WebAnswer answer = get(path, {}, method);
            EXPECT_EQ(answer.status, 405) << method;
            EXPECT_EQ(header(answer, "Allow"), "GET, HEAD");
        }
    }
    EXPECT_EQ(get("/api/logs", {}, "HEAD").status, 200);
}

TEST_F(AccessTest, Files_OfThePage_AreOfTheirTypesAndRevalidated) {
    const tool::WebAnswer page = get("/");
    EXPECT_EQ(page.body, "<p>page");
    EXPECT_EQ(page.type, "text/html; charset=utf-8");
    EXPECT_EQ(header(page, "Cache-Control"), "no-cache");
    EXPECT_EQ(header(page, "ETag"), "\"abc\"");
    EXPECT_EQ(get("/jorn.js").type, "text/javascript; charset=utf-8");
    headers_.emplace("if-none-match", "\"def\"");
    EXPECT_EQ(get("/jorn.js").status, 304);
    EXPECT_EQ(get("/jorn.js").body, "");
    EXPECT_EQ(get("/").status, 200);
    for (const std::string path :
         {"/../jorn.js", "/etc/passwd", "//jorn.js", "/jorn.js/", "/log/0.csv", "/."}) {
        EXPECT_EQ(status(path), 404) << path;
    }
}

TEST_F(AccessTest, NewToken_EachTime_IsAnother) {
    const std::string token = tool::newToken();
    EXPECT_THAT(token, MatchesRegex("[0-9a-f]+"));
    EXPECT_EQ(token.size(), 32U);
    EXPECT_NE(token, tool::newToken());
}

/// The token, or why there is none and the exit code.
std::string tokenOrRefusal(const std::string &path) {
    try {
        return tool::tokenFrom(path);
    } catch (const tool::Failure &failure) {
        return std::to_string(failure.exitCode()) + " " + failure.what();
    }
}

TEST_F(AccessTest, TokenFile_ReadableByOthersOrNoToken_IsRefused) {
    write("token", std::string(kToken) + "\nmore\n");
    const std::string file = path("token");
    for (const mode_t mode : {0640U, 0604U, 0660U, 0601U, 0610U}) {
        ASSERT_EQ(chmod(file.c_str(), mode), 0);
        EXPECT_EQ(tokenOrRefusal(file),
                  "2 " + file + ": other users can access this token; run chmod 600 on the file");
    }
    for (const mode_t mode : {0600U, 0400U, 0700U}) {
        ASSERT_EQ(chmod(file.c_str(), mode), 0);
        EXPECT_EQ(tokenOrRefusal(file), kToken);
    }
    ASSERT_EQ(chmod(file.c_str(), 0600), 0);
    for (const std::string &text :
         {std::string("short-token-000"), std::string(257, 'a'), "\n" + std::string(kToken),
          std::string("0123456789 abcdef"), std::string("0123456789abcdef\"")}) {
        write("token", text);
        EXPECT_EQ(tokenOrRefusal(file),
                  "2 " + file + ": the first line is not a token (16 to 256 letters, digits, - and _)");
    }
    write("token", std::string(256, 'a'));
    EXPECT_EQ(tokenOrRefusal(file), std::string(256, 'a'));
    write("token", "0123456789-bcd_f\r\n");
    EXPECT_EQ(tokenOrRefusal(file), "0123456789-bcd_f");
    EXPECT_EQ(tokenOrRefusal(path("none")), "4 " + path("none") + ": No such file or directory");
    EXPECT_EQ(tokenOrRefusal(path("log")), "2 " + path("log") + ": not a regular file");
}

}  // namespace
}  // namespace test
