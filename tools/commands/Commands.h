#pragma once

#include "tools/commands/Usage.h"

// Each command is defined beside its code.
extern const Command infoCommand;
extern const Command renderCommand;
extern const Command playCommand;
extern const Command leaderCommand;
extern const Command analyseCommand;
extern const Command demoMixCommand;
extern const Command snapshotCommand;
extern const Command accessibilityCommand;
