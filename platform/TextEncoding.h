#pragma once

#include <cstddef>
#include <string>

namespace sva::platform
{

/** Whether the bytes are well-formed UTF-8 text without a zero byte: no stray continuation bytes, no
    truncated or overlong sequences, no UTF-16 surrogates and nothing beyond U+10FFFF. Text that fails this
    must not reach a reader that trusts its lead bytes (JUCE's CharPointer_UTF8 does). */
bool isValidUtf8 (const char* bytes, std::size_t size);

inline bool isValidUtf8 (const std::string& text) { return isValidUtf8 (text.data(), text.size()); }

} // namespace sva::platform
