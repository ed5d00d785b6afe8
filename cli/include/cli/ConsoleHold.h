#pragma once

namespace norvale {

// Started from Explorer (a double click, files dropped on the exe), the program has a console of
// its own, which closes the moment it ends, with the results unread: there, this says so and waits
// for a key. Started from a prompt, or anywhere else, it returns at once.
void HoldOwnConsole();

}  // namespace norvale
