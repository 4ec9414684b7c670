#include "look/FontAwesome.h"

#include <BinaryData.h>

juce::Typeface::Ptr FontAwesome_ptr()
{
    // Function-local, so it is made on first use (thread-safe) and released at exit.
    static const juce::Typeface::Ptr typeface = juce::Typeface::createSystemTypefaceFor (BinaryData::resource_FontAwesome_ttf,
                                                                                        (size_t) BinaryData::resource_FontAwesome_ttfSize);
    return typeface;
}

namespace FontAwesomeIcons
{
    juce::Font getFont (float height)
    {
        return juce::Font (FontAwesome_ptr()).withHeight (height);
    }
}
