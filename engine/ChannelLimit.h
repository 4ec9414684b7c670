#pragma once

namespace velmo::audio
{
/** The most channels the product takes on each side, input and output: the plug-in offers bus
    layouts up to this many, and the render tool refuses files with more.
*/
constexpr int maxChannelsPerSide = 14;

} // namespace velmo::audio
