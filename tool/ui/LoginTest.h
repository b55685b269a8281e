// The account test: a signed login form posted to the cloud's "/Login.ashx",
// and the verdict that the user is shown.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The server that takes the test; the default server host, port 19000, unless
// a test points it elsewhere. Set before any test runs.
void SetLoginTestServer(const std::wstring& host, uint16_t port);

// "appid=...&nonce=...&timestamp=...&signature=..." for this APPID and APPKEY
// (UTF-8) at a time in seconds since 1970; values go in unescaped.
std::string MakeLoginBody(const std::string& appid, const std::string& appkey, int64_t now);

// The verdict's text for the outcome of the POST (0 or -501 to -507 as
// HttpPostRaw gives it) and its reply; passed is set when the server accepted.
std::wstring LoginReplyText(int postResult, const std::vector<char>& reply, bool& passed);

// Posts the body; 1 when the test passed, else 0, with the text to show.
int SendLoginRequest(const std::string& body, std::wstring& message);
