#include <exception>

#include "ErrorReport.h"
#include "Locale.h"
#include "OpenTrace.h"
#include "TApplication.h"
#include "Unit1.h"

// The exit status is 0 in every case, also when the window could not be built.
int main() {
    // Character classes of patterns and the text's character set follow the user's locale.
    userlocale::Use();
    TApplication application;
    opentrace::WatchKeys();
    try {
        application.SetTitle("Regular Expressions");
        application.CreateForm(Form1);
        application.Run();
    } catch (...) {
        // Shown as it is, even an EAbort: the window never came up to explain anything else.
        ShowException(std::current_exception());
    }
    return 0;
}
