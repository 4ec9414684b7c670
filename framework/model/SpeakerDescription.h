#pragma once

#include "framework/model/SpeakerId.h"

#include <string>

namespace velmo::audio
{

/** Where a speaker stands and what it is called.

    Positions: x from left -1 to right +1, y from rear -1 to front +1, z is 1 for the upper
    layer. The long name is translated through velmo::localization::g_translator when the
    description is built, so descriptions built before the translator is installed stay English
    until they are rebuilt.

    Threading: a plain value; built on the thread that prepares the processor.
*/
struct SpeakerDescription
{
    /** Fills the fields from the speaker table. Any id is kept; an id outside 1 … 21 gets
        "N/A", "Undefined" (not translated) and position 0, 0, 0.
    */
    explicit SpeakerDescription (SpeakerId speakerId = SpeakerId::undefined);

    /** The id it was built from. */
    SpeakerId id = SpeakerId::undefined;

    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;

    /** 120 Hz for the low-frequency-effects speaker, -1 for every other one. */
    float cutoffFrequency = -1.0f;

    /** The short name ("L", "LFE", ...). */
    std::string shortName;

    /** The long name ("Left", ...), translated. */
    std::string longName;
};

} // namespace velmo::audio
