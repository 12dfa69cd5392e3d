/*
 * Parses the JSON that the simulated unit prints into a JsonValue tree, for the tests to check.
 * parseJson builds a Reader over the text, and its value method dispatches on the first non-blank
 * character. object and array call value again with the depth one higher, so nesting beyond 64
 * levels fails instead of recursing without end. Every step advances the single position pos;
 * parseJson finally checks where it stopped. The find, str and num lookups then read object
 * members in their stored order.
 */
#include "MiniJson.h"

#include <cstdlib>

namespace sva::test
{
namespace
{
class Reader
{
public:
    // Only a reference to the text is kept, so the string must outlive the Reader.
    explicit Reader(const std::string& text) : text(text) {}

    bool value(JsonValue& out, int depth = 0)
    {
        // The depth limit: the top level is 0, and a value nested 65 levels deep is rejected.
        if (depth > 64)
            return false;
        skipBlanks();
        if (pos >= text.size())
            return false;

        const char c = text[pos];
        if (c == '{')
            return object(out, depth);
        if (c == '[')
            return array(out, depth);
        if (c == '"')
        {
            out.type = JsonValue::Type::string;
            return string(out.text);
        }
        // The keywords are tried before number, since any other character falls through to number,
        // which fails when no number character follows.
        if (literal("true"))
        {
            out.type = JsonValue::Type::boolean;
            out.flag = true;
            return true;
        }
        if (literal("false"))
        {
            out.type = JsonValue::Type::boolean;
            return true;
        }
        if (literal("null"))
        {
            out.type = JsonValue::Type::null;
            return true;
        }
        return number(out);
    }

    void skipBlanks()
    {
        while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t' || text[pos] == '\n' || text[pos] == '\r'))
            ++pos;
    }

    size_t position() const { return pos; }

private:
    bool literal(const char* word)
    {
        const std::string w(word);
        if (text.compare(pos, w.size(), w) != 0)
            return false;
        pos += w.size();
        return true;
    }

    bool number(JsonValue& out)
    {
        const size_t start = pos;
        if (pos < text.size() && text[pos] == '-')
            ++pos;
        // This collects any run of digits, dots, signs and exponent letters; strtod then has to
        // use the whole run. For "1-2", strtod stops at the '-', so parsing fails.
        while (pos < text.size() && ((text[pos] >= '0' && text[pos] <= '9') || text[pos] == '.' || text[pos] == 'e'
                                     || text[pos] == 'E' || text[pos] == '+' || text[pos] == '-'))
            ++pos;
        if (pos == start)
            return false;
        const std::string token = text.substr(start, pos - start);
        char* end = nullptr;
        out.type = JsonValue::Type::number;
        out.number = std::strtod(token.c_str(), &end);
        return end == token.c_str() + token.size();
    }

    // Expects pos on the opening quote. Characters are appended to out, which starts empty for
    // both keys and values.
    bool string(std::string& out)
    {
        ++pos; // opening quote
        while (pos < text.size())
        {
            const char c = text[pos++];
            if (c == '"')
                return true;
            if (c != '\\')
            {
                out += c;
                continue;
            }
            if (pos >= text.size())
                return false;
            const char escaped = text[pos++];
            switch (escaped)
            {
                case '"': out += '"'; break;
                case '\\': out += '\\'; break;
                case '/': out += '/'; break;
                case 'n': out += '\n'; break;
                case 'r': out += '\r'; break;
                case 't': out += '\t'; break;
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                case 'u':
                {
                    // Exactly four characters must remain for the hex code.
                    if (pos + 4 > text.size())
                        return false;
                    const long code = std::strtol(text.substr(pos, 4).c_str(), nullptr, 16);
                    pos += 4;
                    // Only the \u00XX form occurs in the unit's output; it stands for that byte.
                    if (code > 0xff)
                        return false;
                    out += static_cast<char>(code);
                    break;
                }
                default: return false;
            }
        }
        return false;
    }

    bool array(JsonValue& out, int depth)
    {
        // Elements are parsed one by one: after each one there must be either ']' or ','. So
        // "[1,]" fails, because value finds ']' where an element should start.
        out.type = JsonValue::Type::array;
        ++pos;
        skipBlanks();
        if (pos < text.size() && text[pos] == ']')
        {
            ++pos;
            return true;
        }
        while (true)
        {
            JsonValue item;
            if (!value(item, depth + 1))
                return false;
            out.items.push_back(std::move(item));
            skipBlanks();
            if (pos >= text.size())
                return false;
            if (text[pos] == ']')
            {
                ++pos;
                return true;
            }
            if (text[pos++] != ',')
                return false;
        }
    }

    bool object(JsonValue& out, int depth)
    {
        out.type = JsonValue::Type::object;
        ++pos;
        skipBlanks();
        if (pos < text.size() && text[pos] == '}')
        {
            ++pos;
            return true;
        }
        while (true)
        {
            skipBlanks();
            std::string key;
            // Keys must be quoted strings; a key with no following ':' and value fails the whole
            // object.
            if (pos >= text.size() || text[pos] != '"' || !string(key))
                return false;
            skipBlanks();
            if (pos >= text.size() || text[pos++] != ':')
                return false;
            JsonValue member;
            if (!value(member, depth + 1))
                return false;
            // Duplicate keys are all kept, in order; find returns the first of them.
            out.members.emplace_back(std::move(key), std::move(member));
            skipBlanks();
            if (pos >= text.size())
                return false;
            if (text[pos] == '}')
            {
                ++pos;
                return true;
            }
            if (text[pos++] != ',')
                return false;
        }
    }

    const std::string& text;
    size_t pos = 0;
};
} // namespace

// A linear search through members; any non-object gives nullptr.
const JsonValue* JsonValue::find(const std::string& key) const
{
    if (type != Type::object)
        return nullptr;
    for (const auto& [name, member] : members)
        if (name == key)
            return &member;
    return nullptr;
}

std::string JsonValue::str(const std::string& key) const
{
    const JsonValue* member = find(key);
    return member != nullptr && member->isString() ? member->text : std::string();
}

double JsonValue::num(const std::string& key, double fallback) const
{
    const JsonValue* member = find(key);
    return member != nullptr && member->isNumber() ? member->number : fallback;
}

bool parseJson(const std::string& text, JsonValue& value, size_t* consumed)
{
    // Reset first, so a failed parse does not mix with an earlier result.
    value = {};
    Reader reader(text);
    if (!reader.value(value))
        return false;
    // With consumed, trailing text is not checked or skipped. For "{} x", this returns true with
    // consumed set to 2.
    if (consumed != nullptr)
    {
        *consumed = reader.position();
        return true;
    }
    // Trailing blanks are allowed here, anything else fails: "1 " parses, "1 x" does not.
    reader.skipBlanks();
    return reader.position() == text.size();
}

} // namespace sva::test
