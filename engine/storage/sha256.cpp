/*
 * Computes SHA-256 through OpenSSL's EVP interface and renders digests as hex text. A hasher is
 * initialised by its constructor, takes any number of updates and ends with one finish; sha256
 * runs these steps for input already in memory.
 */
#include "engine/storage/sha256.h"

#include <cstdlib>

#include <openssl/evp.h>

namespace scrivlet::engine {

struct Sha256::Context {
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    ~Context() { EVP_MD_CTX_free(context); }
};

Sha256::Sha256() : context_(std::make_unique<Context>())
{
    if (!context_->context || EVP_DigestInit_ex(context_->context, EVP_sha256(), nullptr) != 1)
        std::abort(); // only fails when out of memory
}

// Defined here because unique_ptr needs the complete Context to delete it.
Sha256::~Sha256() = default;

void Sha256::update(std::string_view bytes)
{
    EVP_DigestUpdate(context_->context, bytes.data(), bytes.size());
}

Digest Sha256::finish()
{
    Digest digest{};
    unsigned int length = 0;
    EVP_DigestFinal_ex(context_->context, digest.data(), &length);
    return digest;
}

Digest sha256(std::string_view bytes)
{
    Sha256 hasher;
    hasher.update(bytes);
    return hasher.finish();
}

std::string to_hex(const Digest& digest)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(64);
    for (const auto byte : digest) {
        // The high half goes first: 0x3A gives '3', then 'a'.
        text.push_back(digits[byte >> 4]);
        text.push_back(digits[byte & 15]);
    }
    return text;
}

} // namespace scrivlet::engine
