#pragma once

namespace sva::platform
{

/** Keeps X protocol errors of our own connection to the X server away from the host.

    Xlib has one error handler for the whole process, and a plug-in's framework installs none: an error on
    the plug-in's connection goes to the host's handler. A GTK host's handler ends the program on any error
    outside its own error traps, on any connection. Some of our requests can fail without a fault of ours:
    the framework asks the server about windows it does not own (the window that has the keyboard focus and
    its parents), and the host may destroy such a window between two requests.

    While at least one object of this class lives, a handler is in place that drops the errors of the
    connections it was given and passes every other error, unchanged, to the handler that was in place
    before it (the host's toolkit sees its own errors as before, its error traps included). When the last
    object goes, that handler is put back. If somebody installed a handler of their own over ours in the
    meantime, theirs stays, and since it may hand errors on to ours, this library then stays loaded.

    Errors arrive some time after the requests that caused them (when the connection is next read), so an
    object should live as long as the connection may still hold them: the plug-in keeps one from its first
    editor until the processor goes. Objects may be made and destroyed on any thread; the handler itself
    takes no lock. Elsewhere than on X11 the class does nothing. */
class XErrorContainment
{
public:
    /** connection: the Display* of our own connection; nullptr (no X) does nothing. */
    explicit XErrorContainment (void* connection);
    ~XErrorContainment();

    XErrorContainment (const XErrorContainment&) = delete;
    XErrorContainment& operator= (const XErrorContainment&) = delete;

    /** Puts our handler back in place if another one replaced it without restoring ours (a toolkit's error
        trap that was opened before ours was installed restores what it found when it ends). Cheap: one
        exchange of the process's handler. Does nothing while no object lives. */
    static void keepInPlace();

    /** Whether our handler is the process's handler now. */
    static bool isInPlace();

    /** How many errors of our connections have been dropped since the library was loaded. */
    static unsigned long droppedErrors();

private:
    void* connection = nullptr;
};

} // namespace sva::platform
