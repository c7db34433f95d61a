#pragma once

#include <string>
#include <type_traits>
#include <utility>

#include <tl/expected.hpp>

#include "src/document/error_texts/error_texts.h"

namespace scrivlet::large_editor {

// The editor's outcome, in the user's words.
using Status = tl::expected<void, std::string>;

// A text-model or storage result with its failure in the user's words.
template <class T, class Error>
tl::expected<T, std::string> in_words(tl::expected<T, Error> result)
{
    if (!result)
        return tl::unexpected(error_texts::text(result.error()));
    if constexpr (std::is_void_v<T>)
        return {};
    else
        return std::move(*result);
}

} // namespace scrivlet::large_editor
