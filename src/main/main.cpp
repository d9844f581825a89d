// Process entry: the toolkit creates the application object through the
// factory registered here and runs it.
#include <wx/app.h>

#include "TWMain.h"

wxIMPLEMENT_APP_NO_MAIN(TWMain);

int main(int argc, char** argv)
{
    return wxEntry(argc, argv);
}
