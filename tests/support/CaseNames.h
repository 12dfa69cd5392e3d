#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <cstddef>
#include <string>
#include <string_view>

namespace sva::test
{

/** A name for one row of a test table, made from the row's own text: letters and digits stay, every other
    run of characters becomes one '_'. The row's index leads, so rows that read alike stay apart and a name
    never changes while the table keeps its order ("3_SVA_Sollvara_SV00000001_v2_0"). An empty text gives
    "3_empty". */
inline std::string caseName (std::size_t index, std::string_view text, std::size_t maximumLength = 48)
{
    std::string name = std::to_string (index);
    std::string words;

    for (const char c : text)
    {
        if (std::isalnum (static_cast<unsigned char> (c)) != 0)
            words += c;
        else if (! words.empty() && words.back() != '_')
            words += '_';
    }

    while (! words.empty() && words.back() == '_')
        words.pop_back();

    if (words.size() > maximumLength)
        words.resize (maximumLength);

    return name + "_" + (words.empty() ? std::string ("empty") : words);
}

/** A name generator for INSTANTIATE_TEST_SUITE_P that names each row by the text textOf gives for it. */
template <typename Case, typename TextOf>
auto namedBy (TextOf textOf)
{
    return [textOf] (const ::testing::TestParamInfo<Case>& info) { return caseName (info.index, textOf (info.param)); };
}

/** Prints a row's text on one line, control characters escaped, for failure reports and test listings. */
inline void printCaseText (std::string_view text, std::ostream* out)
{
    *out << ::testing::PrintToString (std::string (text));
}

} // namespace sva::test
