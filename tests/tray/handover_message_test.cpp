/*
 * Pins down the byte layout by which a later start talks to the running tray host, and the name
 * under which it finds that host. Expected bytes are written out by hand instead of being taken
 * from the encoder, so a change made to encoder and decoder alike still fails. Both processes must
 * derive the same name from executable and configuration folder. Decoding is also fed damaged
 * batches, which must yield the whole paths before the damage.
 */
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "src/tray/handover_message.h"
#include "src/tray/host_name.h"
#include "src/util/profile_dirs.h"

namespace fs = std::filesystem;
using namespace scrivlet::tray;

namespace {

std::vector<std::byte> bytes(std::initializer_list<int> values)
{
    std::vector<std::byte> out;
    for (const int value : values)
        out.push_back(static_cast<std::byte>(value));
    return out;
}

// Splits each unit low byte first by arithmetic, so the result does not depend on the byte order
// of the machine.
std::vector<std::byte> units(std::u16string_view text)
{
    std::vector<std::byte> out;
    for (const char16_t unit : text) {
        out.push_back(static_cast<std::byte>(unit & 0xFF));
        out.push_back(static_cast<std::byte>(unit >> 8));
    }
    return out;
}

} // namespace

TEST(HostName, IsTheFnvHashOfExecutableAndConfigurationFolder)
{
    EXPECT_EQ(tray_host_class_name("C:\\a.exe", "C:\\p\\config"), "ScrivletTrayHost-21ed0c64c3d611e2");
    // The offset basis alone, zero-padded digits are kept.
    EXPECT_EQ(tray_host_class_name("", ""), "ScrivletTrayHost-cbf29ce484222325");
    // Letter case counts; the two parts are joined without a separator.
    EXPECT_NE(tray_host_class_name("C:\\A.exe", "C:\\p\\config"), tray_host_class_name("C:\\a.exe", "C:\\p\\config"));
    // Both pairs join to "/opt/s/p", so they must give the same name.
    EXPECT_EQ(tray_host_class_name("/opt/s", "/p"), tray_host_class_name("/opt/s/", "p"));
}

TEST(HostName, ThisProcessUsesItsExecutableAndProfile)
{
    const std::string name = tray_host_class_name();
    EXPECT_TRUE(std::regex_match(name, std::regex("ScrivletTrayHost-[0-9a-f]{16}"))) << name;
    EXPECT_EQ(name, tray_host_class_name(fs::read_symlink("/proc/self/exe").string(), scrivlet::config_dir().string()));
}

TEST(HandoverMessage, HeaderAndReplyAreLittleEndian)
{
    // The code takes eight bytes and the length four, lowest byte first: 0x53564F50 becomes 50 4F
    // 56 53 and four zeros, and 12 becomes 0C 00 00 00.
    const auto header = encode_header({open_paths_code, 12});
    EXPECT_EQ(std::vector<std::byte>(header.begin(), header.end()),
        bytes({0x50, 0x4F, 0x56, 0x53, 0, 0, 0, 0, 0x0C, 0, 0, 0}));
    EXPECT_EQ(decode_header(header), (MessageHeader{0x53564F50, 12}));

    const auto show = encode_header({show_main_code, 0});
    EXPECT_EQ(std::vector<std::byte>(show.begin(), show.end()), bytes({0x03, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));

    const auto reply = encode_reply(1);
    EXPECT_EQ(std::vector<std::byte>(reply.begin(), reply.end()), bytes({1, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(decode_reply(encode_reply(0x0102030405060708)), 0x0102030405060708u);
}

TEST(HandoverMessage, PathBatchIsNulTerminatedUtf16LittleEndian)
{
    const std::vector<fs::path> paths = {"/a", "\xC3\xA9", "\xF0\x9F\x98\x80", "x\xFFy"};
    EXPECT_EQ(encode_path_batch(paths),
        bytes({'/', 0, 'a', 0, 0, 0, // "/a"
            0xE9, 0, 0, 0, // é
            0x3D, 0xD8, 0x00, 0xDE, 0, 0, // U+1F600 as a surrogate pair
            'x', 0, 0xFD, 0xFF, 'y', 0, 0, 0, // a byte that is not UTF-8
            0, 0})); // the final NUL
    EXPECT_EQ(encode_path_batch({}), bytes({0, 0}));
    // Leaves out "x\xFFy": its bad byte is encoded as U+FFFD, so decoding could not give the same
    // path back.
    const std::vector<fs::path> round_trip = {"/a", "\xC3\xA9", "\xF0\x9F\x98\x80"};
    EXPECT_EQ(decode_path_batch(encode_path_batch(round_trip)), round_trip);
}

TEST(HandoverMessage, DecodingStopsAtAnEmptyPieceAndDropsAnUnendedOne)
{
    struct Case {
        std::vector<std::byte> data;
        std::vector<fs::path> expected;
    };
    // Lengths are passed explicitly because a plain literal would end at its first NUL. In the
    // first case "a" and "b" are ended, then the empty piece stops decoding and "c" is never
    // reached; in the second "b" lacks its NUL and is dropped.
    const Case cases[] = {
        {units(std::u16string(u"a\0b\0\0c\0\0\0", 9)), {"a", "b"}},
        {units(std::u16string(u"a\0b", 3)), {"a"}},
        {units(u""), {}},
        {units(std::u16string(u"\0", 1)), {}},
        {units(std::u16string(u"\0a\0", 3)), {}},
        // An odd last byte is not a unit.
        {[] {
             // Five bytes: 'a' and its NUL as two whole units, then half a unit, which must not
             // disturb the path already ended.
             auto d = units(std::u16string(u"a\0", 2));
             d.push_back(std::byte{'b'});
             return d;
         }(),
            {"a"}},
        // Unpaired surrogates become U+FFFD.
        {units(std::u16string(u"\xD800x\0\xDC00\0\0", 6)), {"\xEF\xBF\xBDx", "\xEF\xBF\xBD"}},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(decode_path_batch(cases[i].data), cases[i].expected) << "case " << i;
}
