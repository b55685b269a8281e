// The account test: a signed login form posted to the cloud's "/Login.ashx",
// and the verdict that the user is shown.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// How long a test waits for the server, connecting included, before it
// tells the user that the server did not answer.
constexpr long kLoginTestTimeoutSeconds = 20;

// The server that takes the test and the time it is given; the default
// server host, port 19000, unless a test points it elsewhere.
void SetLoginTestServer(const std::wstring& host, uint16_t port, long timeoutSeconds = kLoginTestTimeoutSeconds);

// "appid=...&nonce=...&timestamp=...&signature=..." for this APPID and APPKEY
// (UTF-8) at a time in seconds since 1970; values go in unescaped.
std::string MakeLoginBody(const std::string& appid, const std::string& appkey, int64_t now);

// The verdict's text for the outcome of the POST (0 or -501 to -507 as
// HttpPostRaw gives it) and its reply; passed is set when the server accepted.
std::wstring LoginReplyText(int postResult, const std::vector<char>& reply, bool& passed);

// Posts the body; 1 when the test passed, else 0, with the text to show
// (the time-out's own text when the server did not answer in time).
int SendLoginRequest(const std::string& body, std::wstring& message);
