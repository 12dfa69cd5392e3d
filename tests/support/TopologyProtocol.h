#pragma once

// The line format between the Windows test programs and sva-topology-agent (tests/support/TopologyAgent.cpp):
// one line per request or reply, fields separated by tabs, a backslash escaping tab, line break and itself.

#include <string>
#include <vector>

namespace sva::test::topology_protocol
{

inline std::string encode (const std::vector<std::string>& fields)
{
    std::string line;
    for (std::size_t i = 0; i < fields.size(); ++i)
    {
        if (i > 0)
            line += '\t';

        for (const char c : fields[i])
        {
            switch (c)
            {
                case '\\': line += "\\\\"; break;
                case '\t': line += "\\t"; break;
                case '\n': line += "\\n"; break;
                case '\r': line += "\\r"; break;
                default:   line += c; break;
            }
        }
    }
    return line;
}

inline std::vector<std::string> decode (const std::string& line)
{
    std::vector<std::string> fields (1);
    for (std::size_t i = 0; i < line.size(); ++i)
    {
        const char c = line[i];
        if (c == '\t')
            fields.emplace_back();
        else if (c == '\\' && i + 1 < line.size())
        {
            const char next = line[++i];
            fields.back() += next == 't' ? '\t' : next == 'n' ? '\n' : next == 'r' ? '\r' : next;
        }
        else if (c != '\r')
            fields.back() += c;
    }
    return fields;
}

} // namespace sva::test::topology_protocol
