/*
 * Checks that SpeakerDescription, built from a SpeakerId, takes its names, position and crossover
 * cutoff from a fixed table. Ids outside the table get a placeholder description, and long names
 * pass through the localization translator hook.
 */
#include "framework/model/Localization.h"
#include "framework/model/SpeakerDescription.h"

#include <gtest/gtest.h>

using velmo::audio::SpeakerDescription;
using velmo::audio::SpeakerId;

namespace
{
// One expected row: the id, short and long names, and x, y, z position.
struct Row
{
    int id;
    char const* shortName;
    char const* longName;
    // Going by the table, x runs from -1 on the left to 1 on the right, y from -1 at the rear to 1
    // at the front, and z is 1 for top speakers.
    float x, y, z;
};

// The speaker table, row by row.
Row const speakerTable[] = {
    { 1, "M", "Mono", 0, 1, 0 },
    { 2, "L", "Left", -1, 1, 0 },
    { 3, "R", "Right", 1, 1, 0 },
    { 4, "C", "Center", 0, 1, 0 },
    { 5, "LFE", "Low frequency effects", 0, -1, 0 },
    { 6, "LS", "Left surround", -1, -1, 0 },
    { 7, "RS", "Right surround", 1, -1, 0 },
    { 8, "LC", "Left of center", -0.5f, 1, 0 },
    { 9, "RC", "Right of center", 0.5f, 1, 0 },
    { 10, "S", "Surround", 0, -1, 0 },
    { 11, "SL", "Side left", -1, 0, 0 },
    { 12, "SR", "Side right", 1, 0, 0 },
    { 13, "TM", "Top middle", 0, 0, 1 },
    { 14, "TFL", "Top front left", -1, 1, 1 },
    { 15, "TFC", "Top front center", 0, 1, 1 },
    { 16, "TFR", "Top front right", 1, 1, 1 },
    { 17, "TRL", "Top rear left", -1, -1, 1 },
    { 18, "TRC", "Top rear center", 0, -1, 1 },
    { 19, "TRR", "Top rear right", 1, -1, 1 },
    { 20, "TSL", "Top side left", -1, 0, 1 },
    { 21, "TSR", "Top side right", 1, 0, 1 },
};

// Installs a translator for one scope and clears the process-wide hook when the scope ends, so
// that other tests see untranslated names.
struct ScopedTranslator
{
    explicit ScopedTranslator (std::function<std::string (std::string const&)> f) { velmo::localization::g_translator = std::move (f); }
    ~ScopedTranslator() { velmo::localization::g_translator = nullptr; }
};
} // namespace

TEST (SpeakerDescription, FollowsTheSpeakerTable)
{
    for (auto const& row : speakerTable)
    {
        SpeakerDescription const d (static_cast<SpeakerId> (row.id));
        EXPECT_EQ (static_cast<int> (d.id), row.id);
        EXPECT_EQ (d.shortName, row.shortName);
        EXPECT_EQ (d.longName, row.longName);
        EXPECT_EQ (d.x, row.x) << row.shortName;
        EXPECT_EQ (d.y, row.y) << row.shortName;
        EXPECT_EQ (d.z, row.z) << row.shortName;
        // Only id 5, the low frequency effects speaker, has a cutoff of 120; every other row gets
        // -1.
        EXPECT_EQ (d.cutoffFrequency, row.id == 5 ? 120.0f : -1.0f) << row.shortName;
    }
}

TEST (SpeakerDescription, UnknownIdsAreUndefinedAndKept)
{
    // Ids outside 1 to 21, including 0 and the lowest int, keep their numeric id but get "N/A",
    // "Undefined", a position at the origin and a cutoff of -1.
    for (int id : { 0, 22, -1, 1000, std::numeric_limits<int>::min() })
    {
        SpeakerDescription const d (static_cast<SpeakerId> (id));
        EXPECT_EQ (static_cast<int> (d.id), id);
        EXPECT_EQ (d.shortName, "N/A");
        EXPECT_EQ (d.longName, "Undefined");
        EXPECT_EQ (d.x, 0.0f);
        EXPECT_EQ (d.y, 0.0f);
        EXPECT_EQ (d.z, 0.0f);
        EXPECT_EQ (d.cutoffFrequency, -1.0f);
    }
}

TEST (SpeakerDescription, LongNamesGoThroughTheTranslatorHook)
{
    ScopedTranslator translator ([] (std::string const& text) { return "[" + text + "]"; });

    // Only the long name is translated; the short name stays as it is in the table.
    SpeakerDescription const left (SpeakerId::left);
    EXPECT_EQ (left.longName, "[Left]");
    EXPECT_EQ (left.shortName, "L");

    // The placeholder long name is not passed through the hook.
    EXPECT_EQ (SpeakerDescription (SpeakerId::undefined).longName, "Undefined");
}
