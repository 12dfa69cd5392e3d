#include "plugin/processor/EditorMaker.h"

#include <atomic>

namespace MVW::EditorMaker
{

namespace
{
    // Hosts build instances on threads of their own; each of them may register the same maker.
    std::atomic<Function> maker { nullptr };
}

void registerMaker (Function newMaker) { maker.store (newMaker); }

Function registered() { return maker.load(); }

} // namespace MVW::EditorMaker
