#pragma once

// Resource identifiers shared by the .rc and the code; the lowest icon is the program's icon.
#define IDI_NORVALE 1
