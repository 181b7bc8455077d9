#pragma once

// Whether a saved state block may reach JUCE's XML parser. That parser
// recurses once per nesting level and expands DTD entities recursively, so a
// damaged or hostile block could overflow the host's stack: the text that
// getXmlFromBinary would parse is refused when it nests deeper than a saved
// state ever does, holds a DTD, comment or processing instruction (a saved
// state has none), leaves a quote open inside a tag, where the depth could
// not be told without parsing, or is not valid UTF-8.
bool etatSansDanger(const void* data, int sizeInBytes);
