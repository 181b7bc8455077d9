/*
 * Defines the process-wide palette pointer, which starts on the dark scheme.
 */
#include "theme/Palette.h"

namespace orvelle::theme
{
const Palette* paletteCourante = &paletteSombre;
} // namespace orvelle::theme
