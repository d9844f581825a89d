// The workers of the FTP operations: detached threads, one per operation,
// each with its own copy of the host and its own connection.  They never
// touch their requester: the result travels to the GUI thread, where it is
// handed to the requester if it still lives and dropped otherwise.
#pragma once

#include <wx/filename.h>
#include <memory>

#include "TWFTP.h"
#include "TWWorkerThread.h"

class TWFTPGetDirThread : public TWWorkerThread
{
public:
    TWFTPGetDirThread(const TWFTPHost& host, const wxString& folder,
                      std::weak_ptr<TWFTP::Requester> requester, void* tag);

    // The same work on the calling thread; true with the names on success,
    // false with why in failure.
    static bool List(const TWFTPHost& host, const wxString& folder, wxArrayString& names,
                     TWFTPFailure& failure);
    // Hands a result to the requester on the GUI thread (from any thread).
    static void Report(std::weak_ptr<TWFTP::Requester> requester, bool ok,
                       const wxString& folder, const wxArrayString& names, void* tag,
                       const TWFTPFailure& failure = TWFTPFailure());

protected:
    ExitCode Entry() override;

private:
    TWFTPHost host;
    wxString folder;
    std::weak_ptr<TWFTP::Requester> requester;
    void* tag;
};

class TWFTPNewDirThread : public TWWorkerThread
{
public:
    TWFTPNewDirThread(const TWFTPHost& host, const wxString& parent, const wxString& name,
                      std::weak_ptr<TWFTP::Requester> requester);

    static bool MakeFolder(const TWFTPHost& host, const wxString& parent, const wxString& name,
                           TWFTPFailure& failure);
    static void Report(std::weak_ptr<TWFTP::Requester> requester, bool ok, const wxString& name,
                       const TWFTPFailure& failure = TWFTPFailure());

protected:
    ExitCode Entry() override;

private:
    TWFTPHost host;
    wxString parent;
    wxString name;
    std::weak_ptr<TWFTP::Requester> requester;
};

class TWFTPUploadThread : public TWWorkerThread
{
public:
    TWFTPUploadThread(const TWFTPHost& host, const wxFileName& file,
                      std::weak_ptr<TWFTP::Requester> requester);

    // storedDirectly: the server refused to rename the uploaded file into
    // place, and it was stored under its own name instead.
    static bool Upload(const TWFTPHost& host, const wxFileName& file, TWFTPFailure& failure,
                       bool& storedDirectly);
    static void Report(std::weak_ptr<TWFTP::Requester> requester, bool ok,
                       const wxFileName& file, const TWFTPFailure& failure = TWFTPFailure(),
                       bool storedDirectly = false);

protected:
    ExitCode Entry() override;

private:
    TWFTPHost host;
    wxFileName file;
    std::weak_ptr<TWFTP::Requester> requester;
};
