// Process entry: the toolkit creates the application object through the
// factory registered here and runs it.
#include <wx/app.h>

#include <cstdio>
#include <string>
#include <vector>

#include "TWMain.h"
#include "TWStartup.h"

wxIMPLEMENT_APP_NO_MAIN(TWMain);

int main(int argc, char** argv)
{
    const std::vector<std::string> given(argv, argv + argc);
    // Judged before the toolkit starts, which would drop the word.
    if (const size_t position = TWFirstArgumentNotUTF8(given)) {
        const std::string message = TWArgumentNotUTF8Message(given, position);
        std::fwrite(message.data(), 1, message.size(), stderr);
        return 255; // as for any other command line that cannot be read
    }
    // Rewritten before the toolkit starts: GTK would take the program's
    // long option for its own.  Handed on decoded as the UTF-8 they are:
    // the toolkit would read them in the locale's encoding, and under a C
    // locale a name with an umlaut would arrive as other characters.
    std::vector<std::wstring> args;
    for (const std::string& arg : TWKeepOptionsFromToolkit(given))
        args.push_back(wxString::FromUTF8(arg).ToStdWstring());
    std::vector<wchar_t*> words;
    for (std::wstring& arg : args)
        words.push_back(arg.data());
    words.push_back(nullptr);
    int count = int(args.size());
    return wxEntry(count, words.data());
}
