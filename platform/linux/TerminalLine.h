// The layer's one line on standard error for a failure of the platform that ends the program: what
// a Windows user would see instead (no window, the system's own dialog), a terminal shows here.
#pragma once

#include <string>

// Writes "<program's name>: <text>" and a line end in one write.
void PrintTerminalLine(const std::string& text);
