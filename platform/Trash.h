#pragma once

#include <string>

namespace sva::platform
{

/** Moves a file (path in UTF-8) into the user's trash, from where the system's file browser can restore it.
    Linux: the freedesktop.org trash in the local data folder ($XDG_DATA_HOME/Trash, else
    ~/.local/share/Trash), with the .trashinfo record that file browsers read to put it back. Windows: the
    recycle bin; where a drive has none, the shell asks before it deletes for good.
    Returns whether the file is gone from its place; on false it is still where it was. */
bool moveToTrash (const std::string& path);

} // namespace sva::platform
