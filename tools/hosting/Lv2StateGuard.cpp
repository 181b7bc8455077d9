/*
 * Counts every opening bracket and parenthesis in the raw bytes, and accepts a state with up to
 * 1000 of them.
 */
#include "tools/hosting/Lv2StateGuard.h"

#include <algorithm>

bool lv2StateWithinBounds(const juce::MemoryBlock& state)
{
    constexpr std::ptrdiff_t mostOpenings = 1000;
    const auto* begin = static_cast<const char*>(state.getData());
    const auto* end = begin + state.getSize();
    return std::count_if(begin, end, [](char c) { return c == '[' || c == '('; }) <= mostOpenings;
}
