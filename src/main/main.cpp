// Process entry: the toolkit creates the application object through the
// factory registered here and runs it.
#include <wx/app.h>

#include <string>
#include <vector>

#include "TWMain.h"
#include "TWStartup.h"

wxIMPLEMENT_APP_NO_MAIN(TWMain);

int main(int argc, char** argv)
{
    // Rewritten before the toolkit starts: GTK would take the program's
    // long option for its own.
    std::vector<std::string> args = TWKeepOptionsFromToolkit({argv, argv + argc});
    std::vector<char*> words;
    for (std::string& arg : args)
        words.push_back(arg.data());
    words.push_back(nullptr);
    int count = int(args.size());
    return wxEntry(count, words.data());
}
