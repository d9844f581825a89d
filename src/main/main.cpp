// Process entry: the toolkit creates the application object.
#include "TWMain.h"

wxIMPLEMENT_APP(TWMain);
