#include "TWPaths.h"

#include "TWShowableText.h"

#include <wx/filefn.h>
#include <wx/log.h>
#include <wx/stdpaths.h>
#include <wx/utils.h>

#include <cstdlib>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// A folder we may keep private files in: a real folder (not a link), owned
// by us, with no access for anybody else.
bool IsPrivateFolder(const std::string& path)
{
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0)
        return false;
    return S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 077) == 0;
}

// The data root as the environment names it, and in problem why it cannot
// be used.  Read as bytes: the toolkit reads a variable that is not UTF-8
// as unset, and the program would quietly use another folder, with other
// apps in it.
wxString DataRoot(wxString& problem)
{
    const char* variable = "XDG_DATA_HOME";
    const char* value = std::getenv(variable);
    const char* below = "/Tomewright";
    // Unset or empty: the default of the XDG layout, below the home folder.
    const bool fromHome = !value || !*value;
    if (fromHome) {
        variable = "HOME";
        value = std::getenv(variable);
        below = "/.local/share/Tomewright";
        if (!value || !*value)
            return wxGetHomeDir() + below;
    }
    const std::string bytes = value;
    const char* fault = !TWIsWellFormedUTF8(bytes) ? "is not UTF-8 text"
                        : bytes[0] != '/'         ? "is not an absolute path"
                                                  : nullptr;
    if (!fault)
        return wxString::FromUTF8(bytes) + below;
    problem = wxString::Format("Tomewright cannot start: %s (%s) %s, so its data folder cannot be "
                               "named. Set %s to the absolute path of a folder, in UTF-8%s.",
                               variable, TWEscapedBytes(bytes), fault, variable,
                               fromHome ? ", or set XDG_DATA_HOME" : ", or unset it");
    return wxString();
}

// A private folder at path: made with mode 0700 when missing (with its
// missing parents when asked), then accepted only when it is private.
bool MakePrivateFolder(const std::string& path, bool withParents)
{
    const wxString parent = wxFileName(wxString::FromUTF8(path)).GetPath();
    if (withParents && !parent.empty() && !wxDirExists(parent)) {
        wxLogNull quiet; // the caller reports a folder it could not have
        wxFileName::Mkdir(parent, 0777, wxPATH_MKDIR_FULL);
    }
    ::mkdir(path.c_str(), 0700);
    return IsPrivateFolder(path);
}

// The fallback below the user's cache folder.
std::string CacheTempFolder()
{
    wxString base;
    if (!wxGetEnv("XDG_CACHE_HOME", &base) || !wxFileName(base).IsAbsolute())
        base = wxGetHomeDir() + "/.cache";
    return (base + "/Tomewright/tmp").utf8_string();
}

// The temporary folder the environment names (TMPDIR, read as bytes), or
// the system's when TMPDIR is unset.  A TMPDIR that names no folder (a
// file, a missing folder) is served by the fallbacks like any other that
// cannot be used, never by the system's shared folder, which the toolkit
// puts in its place without a word.  Empty when TMPDIR is no absolute path
// in UTF-8; shown is then how a message names it.
std::string TempBase(wxString& shown)
{
    const char* value = std::getenv("TMPDIR");
    if (!value || !*value) {
        const std::string base = wxFileName::GetTempDir().utf8_string();
        shown = wxString::FromUTF8(base);
        return base;
    }
    std::string base = value;
    while (base.size() > 1 && base.back() == '/')
        base.pop_back();
    if (base[0] != '/' || !TWIsWellFormedUTF8(base)) {
        shown = "TMPDIR (" + TWEscapedBytes(value) + ")";
        return std::string();
    }
    shown = wxString::FromUTF8(base);
    return base;
}

} // namespace

wxString TWDocumentPath(wxString* problem)
{
    wxString reason;
    const wxString root = DataRoot(reason);
    if (problem)
        *problem = reason;
    return root;
}

wxString TWResourcesPath()
{
    wxString env;
    if (wxGetEnv("TOMEWRIGHT_RESOURCES", &env) && !env.empty())
        return env;
    wxFileName exe(wxStandardPaths::Get().GetExecutablePath());
    exe.RemoveLastDir();
    return exe.GetPath() + "/share/Tomewright";
}

wxFileName TWResourceFile()
{
    return wxFileName(TWResourcesPath() + "/res.zip");
}

wxString TWTempPath(wxString* why)
{
    // Computed once per process; the folder is checked each time it is
    // handed out so that a folder removed under us is made again.
    static wxString root;
    if (!root.empty() && IsPrivateFolder(root.utf8_string()))
        return root;
    root.clear();

    wxString shownBase;
    const std::string base = TempBase(shownBase);
    if (!base.empty()) {
        const std::string wanted =
            (base == "/" ? "" : base) + "/Tomewright-" + std::to_string(::getuid());
        if (MakePrivateFolder(wanted, false)) {
            root = wxString::FromUTF8(wanted);
            return root;
        }
        // Somebody else holds the usual name, or it is not private: take a
        // fresh folder of our own instead of trusting it.
        std::string tmpl = wanted + "-XXXXXX";
        if (::mkdtemp(tmpl.data())) {
            root = wxString::FromUTF8(tmpl);
            return root;
        }
    }
    // No private folder can be made in the temporary folder at all (it is
    // not writable, or full): the user's own cache folder serves instead.
    const std::string cache = CacheTempFolder();
    if (MakePrivateFolder(cache, true)) {
        root = wxString::FromUTF8(cache);
        return root;
    }
    // Never a folder that is not private, and never the file system's root
    // (which an empty folder would make of every name below it).
    const wxString text = wxString::Format(
        "Tomewright needs a private temporary folder and could make none: neither below %s "
        "nor at %s. Make sure that one of them can be created, then try again.",
        shownBase, wxString::FromUTF8(cache));
    wxLogError("%s", text);
    if (why)
        *why = text;
    return wxString();
}

wxFileName TWOutputTempPath()
{
    const wxString temp = TWTempPath();
    if (temp.empty())
        return wxFileName();
    wxString path = temp + "/TomewrightOutput";
    if (!wxFileName::Exists(path))
        wxFileName::Mkdir(path, 0777);
    return wxFileName(path);
}
