#pragma once

#include <functional>
#include <memory>

namespace sva::platform
{

/** While it exists, a request to end the process (SIGTERM, or SIGINT from Ctrl-C) calls onRequest once, on a
    thread of its own, instead of ending the process at once; the program can then close as it does when its
    user closes it. A second such signal ends the process as if nothing were installed. On Windows, where a
    windowed program receives no such signals, it does nothing. One may exist at a time. */
class TerminationSignals
{
public:
    explicit TerminationSignals (std::function<void()> onRequest);
    ~TerminationSignals();

    TerminationSignals (const TerminationSignals&) = delete;
    TerminationSignals& operator= (const TerminationSignals&) = delete;

private:
    struct Native;
    std::unique_ptr<Native> native;
};

} // namespace sva::platform
