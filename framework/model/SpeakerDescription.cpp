/*
 * Builds a speaker description by looking its id up in a fixed table of names and positions, one
 * row per defined id. The short name is copied as it is, the long name goes through
 * velmo::localization::translate, and only the low-frequency-effects id gets a cutoff frequency.
 */
#include "framework/model/SpeakerDescription.h"

#include "framework/model/Localization.h"

namespace velmo::audio
{

namespace
{
struct SpeakerTableEntry
{
    char const* shortName;
    char const* longName;
    float x, y, z;
};

// Rows 1 … 21, in speaker id order.
constexpr SpeakerTableEntry speakerTable[] = {
    { "M",   "Mono",                   0.0f,  1.0f, 0.0f },
    { "L",   "Left",                  -1.0f,  1.0f, 0.0f },
    { "R",   "Right",                  1.0f,  1.0f, 0.0f },
    { "C",   "Center",                 0.0f,  1.0f, 0.0f },
    { "LFE", "Low frequency effects",  0.0f, -1.0f, 0.0f },
    { "LS",  "Left surround",         -1.0f, -1.0f, 0.0f },
    { "RS",  "Right surround",         1.0f, -1.0f, 0.0f },
    { "LC",  "Left of center",        -0.5f,  1.0f, 0.0f },
    { "RC",  "Right of center",        0.5f,  1.0f, 0.0f },
    { "S",   "Surround",               0.0f, -1.0f, 0.0f },
    { "SL",  "Side left",             -1.0f,  0.0f, 0.0f },
    { "SR",  "Side right",             1.0f,  0.0f, 0.0f },
    { "TM",  "Top middle",             0.0f,  0.0f, 1.0f },
    { "TFL", "Top front left",        -1.0f,  1.0f, 1.0f },
    { "TFC", "Top front center",       0.0f,  1.0f, 1.0f },
    { "TFR", "Top front right",        1.0f,  1.0f, 1.0f },
    { "TRL", "Top rear left",         -1.0f, -1.0f, 1.0f },
    { "TRC", "Top rear center",        0.0f, -1.0f, 1.0f },
    { "TRR", "Top rear right",         1.0f, -1.0f, 1.0f },
    { "TSL", "Top side left",         -1.0f,  0.0f, 1.0f },
    { "TSR", "Top side right",         1.0f,  0.0f, 1.0f },
};

// The table holds ids firstTableId … lastTableId, so the row for an id is id - firstTableId.
constexpr int firstTableId = 1;
constexpr int lastTableId = 21;
constexpr float lfeCutoffHz = 120.0f;
} // namespace

SpeakerDescription::SpeakerDescription (SpeakerId speakerId)
    : id (speakerId)
{
    auto const number = static_cast<int> (speakerId);

    // Undefined (0), negative numbers and anything past 21 stop here, leaving position 0, 0, 0 and
    // cutoff -1.
    if (number < firstTableId || number > lastTableId)
    {
        shortName = "N/A";
        longName = "Undefined";
        return;
    }

    // For example left (2) reads row 1, "L" at -1, 1, 0; mono and centre share position 0, 1, 0
    // and differ only in their names.
    auto const& entry = speakerTable[number - firstTableId];
    x = entry.x;
    y = entry.y;
    z = entry.z;
    shortName = entry.shortName;
    longName = velmo::localization::translate (entry.longName);

    // Every other id keeps the cutoff of -1.
    if (speakerId == SpeakerId::lfe)
        cutoffFrequency = lfeCutoffHz;
}

} // namespace velmo::audio
