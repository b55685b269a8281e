// MD5 digests (RFC 1321), rendered as 32 upper-case hexadecimal digits.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

class Md5 {
public:
    Md5();
    explicit Md5(const std::string& text);

    // Feeds bytes; ignored once the digest has been taken.
    void Update(const unsigned char* data, unsigned count);
    void Update(const char* data, unsigned count);
    // Any length, fed in pieces that fit the count.
    void Update(std::string_view bytes);

    // Finalises on the first call; later calls return the same digest.
    std::string HexDigest();

private:
    void Final();
    std::string ToHex() const;
    void Transform(const unsigned char block[64]);

    uint32_t m_state[4];
    uint32_t m_count[2];  // bits fed so far, low word first
    unsigned char m_buffer[64];
    unsigned char m_digest[16];
    bool m_bFinalised;
};
