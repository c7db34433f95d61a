// A checkpoint file found in the recovery folder. The input is used twice:
// as the whole file, and as the records of a file sealed with the right
// fingerprint and trailer, so that the replay itself is reached.
#include "fuzz/fuzz_input.h"
#include "engine/storage/checkpoint.h"
#include "engine/storage/engine_document.h"
#include "engine/storage/sha256.h"

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

using namespace scrivlet::engine;

struct Fixture {
    Fixture()
    {
        char pattern[] = "/tmp/scrivlet-fuzz-XXXXXX";
        if (::mkdtemp(pattern) == nullptr)
            std::abort();
        folder = pattern;
        document = folder / "base.txt";
        std::ofstream(document, std::ios::binary) << "line one\nline two\n";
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

    void replay(std::string_view bytes) const
    {
        if (::ftruncate(checkpoint_fd, 0) != 0 || ::pwrite(checkpoint_fd, bytes.data(), bytes.size(), 0)
                                                     != static_cast<ssize_t>(bytes.size()))
            std::abort();
        auto opened = open_engine_storage(document);
        if (!opened)
            std::abort();
        verify_checkpoint(checkpoint_fd);
        replay_checkpoint(*opened, checkpoint_fd);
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
    fixture.replay(sealed);
    return 0;
}
