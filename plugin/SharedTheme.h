#pragma once

#include <memory>

class DarkTheme;

namespace velmo::theme
{
/** The one dark look of the process, shared by every plug-in instance: the first instance creates
    it and the last one deletes it. Empty while no instance exists.

    Threading: read and replaced only through acquireSharedTheme and releaseSharedTheme, which
    hold one lock, so instances may be created and destroyed on different threads.
*/
extern std::unique_ptr<DarkTheme> themePtr;

/** The number of instances holding the shared look; changed only under the same lock. */
extern int themeRefCount;

/** Takes a reference on the shared look, creating it for the first reference; returns it. */
DarkTheme& acquireSharedTheme();

/** Gives a reference back; the last one deletes the look, after making sure it is no longer
    JUCE's default look.
*/
void releaseSharedTheme();

/** Makes the shared look JUCE's default look (for an editor being opened) and clears JUCE's typeface
    cache, so plain fonts come out in the look's typeface; message thread.
    Does nothing while no instance holds the look.
*/
void makeSharedThemeTheDefaultLook();

} // namespace velmo::theme
