#include "TWLibraryIndexRules.h"

#include "TWAddress.h"

wxString GetLastToken(wxStringTokenizer& tokenizer)
{
    wxString last;
    while (tokenizer.HasMoreTokens())
        last = tokenizer.GetNextToken();
    return last;
}

ServerURLCheck CheckServerURL(const wxString& url, wxString& fileName)
{
    if (url.empty())
        return ServerURLCheck::Accepted;
    if (!url.StartsWith("http://"))
        return ServerURLCheck::RequestServerURL;
    wxStringTokenizer tokenizer(url, "/");
    const wxString token = GetLastToken(tokenizer);
    if (token.length() < 5)
        return ServerURLCheck::Bad;
    const int at = token.Find(".xml");
    if (at == wxNOT_FOUND || size_t(at) != token.length() - 4)
        return ServerURLCheck::Bad;
    // The name the index has on the server, as a file chooser proposes it.
    fileName = TWPercentDecodedName(token);
    return ServerURLCheck::Accepted;
}

wxString MakeIndexURL(const wxString& httpAddress, const wxString& folder, const wxString& name)
{
    // The folder's names and the app's name are the file's on the server,
    // each written into the address once; the web address is the user's.
    const wxString path = TWPercentEncode(folder, "/");
    const wxString file = TWPercentEncode(name) + ".xml";
    const bool slash = httpAddress.EndsWith("/");
    wxString url;
    if (!folder.empty())
        url = httpAddress + (slash ? "" : "/") + path + "/" + file;
    else
        url = httpAddress + (slash ? "" : "/") + file;
    for (const char* hosting : {"/public_html", "/httpdocs", "/httpsdocs"})
        url.Replace(hosting, "");
    return url;
}

wxString SelectedFolderPath(const wxString& currentDir, const wxString& fieldText,
                            const wxString& name)
{
    if (!fieldText.empty() && !currentDir.empty())
        return currentDir + "/" + name;
    return name;
}

wxString ParentFolderPath(const wxString& path)
{
    const int slash = path.Find('/', true);
    return slash == wxNOT_FOUND ? wxString() : path.Left(slash);
}

bool IsListedAsFolder(const wxString& name)
{
    return name.Find('.') == wxNOT_FOUND;
}
