#include "service/Md5.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Vector {
    const char* text;
    const char* digest;
};

// RFC 1321, appendix A.5.
const Vector kRfcVectors[] = {
    {"", "D41D8CD98F00B204E9800998ECF8427E"},
    {"a", "0CC175B9C0F1B6A831C399E269772661"},
    {"abc", "900150983CD24FB0D6963F7D28E17F72"},
    {"message digest", "F96B697D7CB7938D525A2F31AAF161D0"},
    {"abcdefghijklmnopqrstuvwxyz", "C3FCD3D76192E4007DFB496CCA67E13B"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "D174AB98D277D9F5A5611C2C9F419D9F"},
    {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "57EDF4A22BE3C955AC49DA2E2107B67A"},
};

// Byte i is (7i + 3) mod 256; digests from an independent MD5.
struct Boundary {
    unsigned length;
    const char* digest;
};
const Boundary kBoundaries[] = {
    {55, "52C0E574E1198DE5FE3F8F11440DCB1B"},  {56, "46C9907FC908EE68B1E7B8E71286A518"},
    {63, "A62F6D59E837867693F042F5B8F5A236"},  {64, "7160B8FB5E9E4023D549C3971FBAEEAD"},
    {65, "70BD662E7AEFBDA85A0F7244167B7897"},  {119, "E84905D4214F4D1CA56C2CDCC152B143"},
    {120, "E3EB5A6C8669EA01A8C185B8ABC8A5DC"}, {128, "10B2DA1A82F16D99A81A7203FE9F02CB"},
};

std::string Pattern(unsigned length) {
    std::string s;
    for (unsigned i = 0; i < length; ++i) s += static_cast<char>((i * 7 + 3) % 256);
    return s;
}

}  // namespace

TEST(Md5, RfcVectorsWholeAndBytewise) {
    for (const Vector& v : kRfcVectors) {
        const std::string text = v.text;
        EXPECT_EQ(Md5(text).HexDigest(), v.digest) << '"' << text << '"';
        Md5 bytewise;
        for (char c : text) bytewise.Update(&c, 1);
        EXPECT_EQ(bytewise.HexDigest(), v.digest) << '"' << text << '"';
    }
}

TEST(Md5, PaddingBoundariesAtEverySplit) {
    for (const Boundary& b : kBoundaries) {
        const std::string text = Pattern(b.length);
        EXPECT_EQ(Md5(text).HexDigest(), b.digest) << b.length;
        for (unsigned split = 0; split <= b.length; ++split) {
            Md5 md5;
            md5.Update(text.data(), split);
            md5.Update(text.data() + split, b.length - split);
            ASSERT_EQ(md5.HexDigest(), b.digest) << b.length << " split at " << split;
        }
    }
}

TEST(Md5, DigestIsTakenOnce) {
    Md5 md5;
    md5.Update("ab", 2);
    md5.Update("c", 1);
    EXPECT_EQ(md5.HexDigest(), "900150983CD24FB0D6963F7D28E17F72");
    md5.Update("more", 4);  // too late: ignored
    EXPECT_EQ(md5.HexDigest(), "900150983CD24FB0D6963F7D28E17F72");
}
