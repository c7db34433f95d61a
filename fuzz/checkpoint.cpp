// A checkpoint file found in the recovery folder. The input is used twice:
// as the whole file, and as the text length and records of a file sealed
// with the right fingerprint and trailer, so that the replay itself is
// reached. The sealed replay must rebuild exactly the text a small model of
// the record format reads from the same bytes, and fail exactly when the
// model finds the records invalid.
#include "engine/storage/checkpoint.h"
#include "engine/storage/engine_document.h"
#include "engine/storage/sha256.h"
#include "fuzz/fuzz_input.h"

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <unistd.h>

namespace {

using namespace scrivlet::engine;

constexpr std::string_view base_text = "line one\nline two\n";

std::optional<std::uint64_t> take_u64(std::string_view& bytes)
{
    if (bytes.size() < 8)
        return std::nullopt;
    std::uint64_t value = 0;
    for (int i = 7; i >= 0; --i)
        value = (value << 8) | static_cast<unsigned char>(bytes[static_cast<std::size_t>(i)]);
    bytes.remove_prefix(8);
    return value;
}

// The text of a checkpoint body after its fingerprint (the total length,
// then COPY and LITERAL records), read by the format's rules over `base`;
// none when the body is invalid.
std::optional<std::string> model_text(std::string_view body, std::string_view base)
{
    const auto total = take_u64(body);
    if (!total)
        return std::nullopt;
    std::string text;
    while (!body.empty()) {
        const char tag = body.front();
        body.remove_prefix(1);
        const auto length = take_u64(body);
        if (!length || *length == 0 || *length > *total - text.size())
            return std::nullopt;
        if (tag == 0x01) {
            if (body.size() < *length)
                return std::nullopt;
            text.append(body.substr(0, *length));
            body.remove_prefix(*length);
            continue;
        }
        const auto offset = take_u64(body);
        if (tag != 0x00 || !offset || *offset > base.size() || *length > base.size() - *offset)
            return std::nullopt;
        text.append(base.substr(*offset, *length));
    }
    if (text.size() != *total)
        return std::nullopt;
    return text;
}

struct Fixture {
    Fixture()
    {
        char pattern[] = "/tmp/scrivlet-fuzz-XXXXXX";
        if (::mkdtemp(pattern) == nullptr)
            std::abort();
        folder = pattern;
        document = folder / "base.txt";
        std::ofstream(document, std::ios::binary) << base_text;
        checkpoint_fd = ::open((folder / "checkpoint").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        auto opened = open_engine_storage(document);
        if (checkpoint_fd < 0 || !opened)
            std::abort();
        auto digest = document_fingerprint(*opened);
        if (!digest)
            std::abort();
        fingerprint = *digest;
    }
    ~Fixture()
    {
        ::close(checkpoint_fd);
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    // The replayed text, or none when the replay refused the file.
    std::optional<std::string> replay(std::string_view bytes) const
    {
        if (::ftruncate(checkpoint_fd, 0) != 0
            || ::pwrite(checkpoint_fd, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size()))
            std::abort();
        auto opened = open_engine_storage(document);
        if (!opened)
            std::abort();
        verify_checkpoint(checkpoint_fd);
        auto root = replay_checkpoint(*opened, checkpoint_fd);
        if (!root)
            return std::nullopt;
        opened->install_replayed(std::move(*root));
        std::string text;
        if (!opened->read(0, opened->length(), text))
            std::abort();
        return text;
    }

    std::filesystem::path folder;
    std::filesystem::path document;
    int checkpoint_fd = -1;
    Digest fingerprint{};
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const Fixture fixture;
    const auto input = scrivlet::fuzz::as_text(data, size);
    fixture.replay(input);

    std::string sealed(checkpoint_magic);
    sealed.push_back(checkpoint_version);
    sealed.append(reinterpret_cast<const char*>(fixture.fingerprint.data()), fixture.fingerprint.size());
    sealed.append(input);
    const Digest trailer = sha256(sealed);
    sealed.append(reinterpret_cast<const char*>(trailer.data()), trailer.size());
    if (fixture.replay(sealed) != model_text(input, base_text))
        std::abort();
    return 0;
}
