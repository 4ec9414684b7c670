#pragma once

#include "framework/state/ProcessorDataElement.h"

#include <vector>

namespace velmo::audio
{

/** The interface of a processor that keeps named blocks of custom data with its state.

    A processor implements it beside velmo::audio::BaseAudioProcessor; the state code finds it by
    a cross-cast. The blocks travel in the processor state stream, in the undo, redo and A/B
    snapshots and in preset files.

    Threading: both operations run on the thread that saves or restores state (a host thread or
    the message thread); an implementation guards its own data against the audio thread.
*/
class BaseCustomData
{
public:
    /** Destroys the interface. */
    virtual ~BaseCustomData() = default;

    /** Appends the processor's blocks to elements; returns false when there is nothing to keep. */
    virtual bool getCustomDataElements (std::vector<ProcessorDataElement>& elements) = 0;

    /** Takes over the blocks it knows by name and ignores the others. An implementation must
        check each block's size against what it claims to hold, because the bytes come from
        hosts and files.
    */
    virtual bool setCustomDataElements (std::vector<ProcessorDataElement> const& elements) = 0;

    /** Whether setCustomDataElements could take every block it knows by name, checked without
        taking any: a state with a known block that is unusable is refused whole, before any
        of it is applied. Blocks of unknown names do not count. True here.
    */
    virtual bool checkCustomDataElements (std::vector<ProcessorDataElement> const& elements) { return true; }
};

} // namespace velmo::audio
