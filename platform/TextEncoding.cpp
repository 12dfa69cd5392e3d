/*
 * Walks the bytes one sequence at a time: an ASCII byte moves on by one, and a lead byte fixes how
 * many continuation bytes follow and the smallest code point that length may carry, so the decoded
 * value can be range-checked. Example: C3 A9 decodes to (0x03 << 6) | 0x29 = 0xE9, which is at
 * least 0x80 and is accepted.
 */
#include "platform/TextEncoding.h"

namespace sva::platform
{

bool isValidUtf8 (const char* bytes, std::size_t size)
{
    if (bytes == nullptr)
        return size == 0;

    const auto* data = reinterpret_cast<const unsigned char*> (bytes);
    std::size_t i = 0;

    while (i < size)
    {
        const unsigned lead = data[i];

        if (lead == 0)
            return false;

        if (lead < 0x80)
        {
            ++i;
            continue;
        }

        std::size_t extra = 0;
        unsigned codePoint = 0;
        unsigned minimum = 0;

        if (lead >= 0xc2 && lead <= 0xdf)      { extra = 1; codePoint = lead & 0x1fu; minimum = 0x80; }
        else if (lead >= 0xe0 && lead <= 0xef) { extra = 2; codePoint = lead & 0x0fu; minimum = 0x800; }
        else if (lead >= 0xf0 && lead <= 0xf4) { extra = 3; codePoint = lead & 0x07u; minimum = 0x10000; }
        else                                   return false; // continuation byte, C0/C1 or F5..FF as a lead

        // Written as a subtraction, which cannot wrap because i < size; a lead byte with fewer
        // than extra bytes after it fails.
        if (size - i <= extra)
            return false;

        for (std::size_t k = 1; k <= extra; ++k)
        {
            const unsigned next = data[i + k];
            if ((next & 0xc0u) != 0x80u)
                return false;
            codePoint = (codePoint << 6) | (next & 0x3fu);
        }

        // E0 80 80 decodes to 0, below the 0x800 minimum, so it is rejected as overlong.
        if (codePoint < minimum || codePoint > 0x10ffff || (codePoint >= 0xd800 && codePoint <= 0xdfff))
            return false;

        i += extra + 1;
    }

    return true;
}

} // namespace sva::platform
