#pragma once
// At the end of the program: the text a clipboard it holds takes with it
// when no clipboard manager keeps it, said to the user before it is gone.
#include <string>

namespace talvenor {

// The words the user is shown: which text ends with the program (cut to a
// readable length; a clipboard without text is named as such).
std::string clipboardEndsNotice(const std::string& text);

// Shows the notice as a desktop notification, which outlives the program,
// and on standard error. Waits at most a second for the notification service.
void tellClipboardEnds(const std::string& text);

}  // namespace talvenor
