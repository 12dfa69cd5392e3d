#pragma once

#include <string>
#include <utility>
#include <vector>

namespace sva::test
{

/** A small JSON reader for the simulated unit's stdout lines and reports. */
struct JsonValue
{
    enum class Type { null, boolean, number, string, array, object };

    Type type = Type::null;
    bool flag = false;
    double number = 0.0;
    std::string text;
    std::vector<JsonValue> items;
    std::vector<std::pair<std::string, JsonValue>> members;

    bool isArray() const { return type == Type::array; }
    bool isObject() const { return type == Type::object; }
    bool isNumber() const { return type == Type::number; }
    bool isString() const { return type == Type::string; }

    /** The member with that key, or nullptr (also for non-objects). */
    const JsonValue* find(const std::string& key) const;

    /** The member's text, or "" when absent or not a string. */
    std::string str(const std::string& key) const;

    /** The member's number, or the fallback when absent or not a number. */
    double num(const std::string& key, double fallback = -1.0) const;
};

/** Parses one JSON value at the start of text (leading blanks allowed). With consumed == nullptr the
    whole text must be that value plus trailing blanks; otherwise trailing text is allowed and consumed
    receives the position after the value. */
bool parseJson(const std::string& text, JsonValue& value, size_t* consumed = nullptr);

} // namespace sva::test
