#include "Common/EasyCurl.h"

#include <gtest/gtest.h>

#include <string>

TEST(UrlEncode, KeepsOnlyCapitalAToTildeAndOptionallyTheAmpersand) {
    struct Case {
        const char* in;
        bool keepAmpersand;
        const char* out;
    } cases[] = {
        {"a b", false, "a%20b"},
        {"a&b", false, "a%26b"},
        {"a&b", true, "a&b"},
        {"1.5-x", false, "%31%2E%35%2Dx"},
        {"\xC3\xA9", false, "%C3%A9"},  // e with acute accent: two digits per byte
        {"~_[]\\^`{|}", false, "~_[]\\^`{|}"},
        {"=+/:?%#@", false, "%3D%2B%2F%3A%3F%25%23%40"},
        {"\x7F", false, "%7F"},
        {"", false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(UrlEncode(wxString::FromUTF8(c.in), c.keepAmpersand), c.out);
    }
}

TEST(EasyCurlTrace, DropsEveryLineThatCarriesACredentialOrCookie) {
    // Outgoing headers come as one multi-line block; over HTTP/2 libcurl also writes
    // each request header as an informational line.
    const std::string headersOut =
        "POST /oauth2/v1/tokens/bearer HTTP/1.1\r\n"
        "Host: 127.0.0.1:5000\r\n"
        "Authorization: Basic c2VjcmV0OnNlY3JldA==\r\n"
        "Accept: application/json\r\n"
        "cookie: session=abc\r\n"
        "X-Proxy-AUTHORIZATION: Bearer zzz\r\n"
        "\r\n";
    const std::string out = EasyCurl::TraceText(CURLINFO_HEADER_OUT, headersOut.data(), headersOut.size());
    EXPECT_EQ(out,
              "> POST /oauth2/v1/tokens/bearer HTTP/1.1\n"
              "> Host: 127.0.0.1:5000\n"
              "> Accept: application/json\n"
              "> \n");

    struct Case {
        curl_infotype type;
        std::string chunk;
        std::string expected;
    } cases[] = {
        {CURLINFO_TEXT, "h2h3 [authorization: Bearer eyJhbGciOi]\n", ""},
        {CURLINFO_TEXT, "h2h3 [:method: GET]\n", "* h2h3 [:method: GET]\n"},
        {CURLINFO_TEXT, "Server auth using Basic with user 'id'\n", "* Server auth using Basic with user 'id'\n"},
        {CURLINFO_HEADER_IN, "Set-Cookie: a=b; HttpOnly\r\n", ""},
        {CURLINFO_HEADER_IN, "HTTP/1.1 200 OK\r\n", "< HTTP/1.1 200 OK\n"},
        {CURLINFO_HEADER_IN, "WWW-Authenticate: Bearer realm=x\r\n", "< WWW-Authenticate: Bearer realm=x\n"},
        {CURLINFO_DATA_OUT, "refresh_token=secret", ""},
        {CURLINFO_DATA_IN, "{\"access_token\":\"secret\"}", ""},
        {CURLINFO_SSL_DATA_IN, "binary", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chunk);
        EXPECT_EQ(EasyCurl::TraceText(c.type, c.chunk.data(), c.chunk.size()), c.expected);
    }
}
