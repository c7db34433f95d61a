#pragma once

#include <QString>

#include <string_view>

namespace scrivlet::kit {

// Our text is UTF-8 bytes below the kit; Qt's is UTF-16.
inline QString from_utf8(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace scrivlet::kit
