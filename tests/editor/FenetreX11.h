#pragma once

#include "tests/support/XDisplay.h"

// The X server of the window tests, started by their main with a light theme.
extern XDisplay* affichage;

inline constexpr const char* themeClair = "Adwaita";
inline constexpr const char* themeSombre = "Adwaita-dark";
