#pragma once

// The program's front door for scripts and terminals: `drumwater calc ...`, `drumwater journal
// export ...`, `drumwater limits ...`, `--help` and `--version`. All of it runs on a QCoreApplication: no display, no
// platform plugin.
namespace cli {

// True when the arguments ask for something that needs no window: a command (the first argument
// is "calc", "journal" or "limits"), or --help or --version. Looks at argv only; call it before any
// application object exists, so that a terminal never waits for a display.
bool RunsWithoutDisplay(int argc, char *argv[]);

// Runs it, on an application object of its own, and returns the exit status.
int RunWithoutDisplay(int argc, char *argv[]);

} // namespace cli
