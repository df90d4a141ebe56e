// The backend's base URL from the environment, and the bearer token on headers and in queries.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>

#include "service/account/backend_config.hpp"

using talvo::service::account::AuthToken;
using talvo::service::account::BackendConfig;

namespace {

// Checks how the backend's address is read from the environment and joined with paths, and how the
// bearer token is written into headers and query strings. The environment variable and the token
// are shared by the whole process, so the tests that set them also clear them at the end. The last
// test compares the query encoding with what Node.js prints for the same generated text, and is
// skipped where Node.js is missing.
TEST(BackendConfig, BaseUrlFromTheEnvironment) {
    struct Case {
        const char* value;  // null: unset
        const char* base;
    } cases[] = {
        {nullptr, "http://127.0.0.1:8000"},
        {"  https://api.example/v1//  ", "https://api.example/v1"},
        {"https://api.example/", "https://api.example"},
        {"", ""},
        {"\thttp://127.0.0.1:9\n", "http://127.0.0.1:9"},
    };
    // Spaces, tabs and newlines around the value are dropped, and so are all slashes at its end:
    // "v1//" becomes "v1". The default applies only when the variable is unset; an empty value
    // stays empty.
    for (const auto& c : cases) {
        if (c.value) setenv("TALVO_BACKEND_URL", c.value, 1);
        else unsetenv("TALVO_BACKEND_URL");
        EXPECT_EQ(BackendConfig::baseUrl(), c.base) << (c.value ? c.value : "(unset)");
    }
    setenv("TALVO_BACKEND_URL", "http://h/", 1);
    // The join yields exactly one slash whether or not the path starts with one. The rest of the
    // path is left alone, so the double slash inside the query below survives.
    EXPECT_EQ(BackendConfig::endpoint("ai/translate"), "http://h/ai/translate");
    EXPECT_EQ(BackendConfig::endpoint("/ai/translate"), "http://h/ai/translate");
    EXPECT_EQ(BackendConfig::endpoint("/a?b=1//c"), "http://h/a?b=1//c");
    unsetenv("TALVO_BACKEND_URL");
}

// Applying the token replaces an Authorization header that is already there, and the lookup
// ignores case. An empty token counts as none: no header is added and the query part is empty.
TEST(AuthToken, HeaderAndQuery) {
    pyrane::client::Headers headers{{"Authorization", "old"}};
    AuthToken::set("a+b/c=d-_.");
    AuthToken::applyTo(headers);
    EXPECT_EQ(headers.get("authorization"), "Bearer a+b/c=d-_.");
    // In a query the plus, slash and equals signs become %2B, %2F and %3D, while the hyphen,
    // underscore and dot stay.
    EXPECT_EQ(AuthToken::queryParam(), "token=a%2Bb%2Fc%3Dd-_.");
    EXPECT_FALSE(AuthToken::set("").has_value());
    pyrane::client::Headers none;
    AuthToken::applyTo(none);
    EXPECT_FALSE(none.contains("authorization"));
    EXPECT_EQ(AuthToken::queryParam(), "");
    AuthToken::set(std::nullopt);
}

// The query form must match what JavaScript's encodeURIComponent writes, over random text.
TEST(AuthToken, QueryEncodingMatchesEncodeUriComponent) {
    if (std::system("node --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "node is not installed";
    // The fixed seed gives the same samples on each run, so a mismatch can be reproduced.
    std::mt19937 random(7);
    std::vector<std::string> samples;
    for (int i = 0; i < 200; ++i) {
        std::string s;
        // Lengths run from 0 to 11, so empty strings are covered too.
        int length = int(random() % 12);
        for (int k = 0; k < length; ++k) {
            // Mostly ASCII, with two-, three- and four-byte characters mixed in.
            std::uint32_t cp = random() % 4 == 0 ? 0x80 + random() % 0x10F000 : random() % 0x80;
            // Surrogates have no valid UTF-8 form, so they are swapped for a plain letter. The top
            // of the range needs no check: 0x80 + 0x10EFFF is 0x10F07F, below the Unicode limit of
            // 0x10FFFF.
            if (cp >= 0xD800 && cp <= 0xDFFF) cp = 'x';
            if (cp == 0) cp = ' ';
            // Encodes the code point by hand. For example, 0xE9 takes the two-byte branch and
            // gives 0xC0 | 3 = 0xC3, then 0x80 | 0x29 = 0xA9.
            if (cp < 0x80) s += char(cp);
            else if (cp < 0x800) s += {char(0xC0 | (cp >> 6)), char(0x80 | (cp & 63))};
            else if (cp < 0x10000) s += {char(0xE0 | (cp >> 12)), char(0x80 | ((cp >> 6) & 63)), char(0x80 | (cp & 63))};
            else
                s += {char(0xF0 | (cp >> 18)), char(0x80 | ((cp >> 12) & 63)), char(0x80 | ((cp >> 6) & 63)),
                      char(0x80 | (cp & 63))};
        }
        samples.push_back(s);
    }
    std::string path = ::testing::TempDir() + "/uri_samples.txt";
    {
        // The inner scope closes the file, and so flushes it, before node reads it.
        std::ofstream out(path);
        for (const auto& s : samples) {
            // Samples can contain newlines and control characters, so they are stored as hex, one
            // per line. The unsigned type keeps bytes from 0x80 up from being sign-extended to
            // more than two digits.
            for (unsigned char c : s) {
                char hex[3];
                std::snprintf(hex, sizeof hex, "%02x", c);
                out << hex;
            }
            out << '\n';
        }
    }
    // The slice drops the empty piece after the last newline. A newline within a sample is printed
    // as %0A, so each sample gives exactly one line of output.
    std::string script = "node -e \"require('fs').readFileSync('" + path +
                         "','utf8').split('\\n').slice(0,-1).forEach(h=>console.log(encodeURIComponent("
                         "Buffer.from(h,'hex').toString('utf8'))))\"";
    FILE* pipe = popen(script.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
    // A failed script would leave short output, so its exit status is checked before any line is
    // compared.
    ASSERT_EQ(pclose(pipe), 0);
    std::size_t at = 0;
    for (const auto& s : samples) {
        std::size_t end = output.find('\n', at);
        ASSERT_NE(end, std::string::npos);
        EXPECT_EQ(talvo::service::account::encodeUriComponent(s), output.substr(at, end - at));
        at = end + 1;
    }
}

}  // namespace
